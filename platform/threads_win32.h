// Windows only: the system calls the thread primitives choose between, in a table that tests may change.
#pragma once

#include "platform/sys_api.h"

namespace plat {

// Windows 8 and later can wait for a word of memory to change without a kernel object (WaitOnAddress), which Wine
// does with the kernel's futex and without a round trip to its server. Both entries are null where the system lacks
// them (Windows XP to 7): an event then waits on a system event. Each event takes the table as it is when it is made.
struct AddressWaitCalls {
    // WaitOnAddress(address, compare, size, milliseconds); WakeByAddressAll(address).
    int(KORRIMEL_SYSCALL* waitOnAddress)(volatile void*, void*, unsigned long, unsigned long) = nullptr;
    void(KORRIMEL_SYSCALL* wakeByAddressAll)(void*) = nullptr;
};

// The process's one table, looked up in the system's libraries the first time it is asked for.
AddressWaitCalls& AddressWaits();

}  // namespace plat
