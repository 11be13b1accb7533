// The guards of function-local statics in the Windows program (the C++ ABI's __cxa_guard_* functions), built on
// what Windows XP has. Those of the C++ runtime of GCC 13 and later (win32 thread model) wait on a condition
// variable, which Windows has from Vista on: linked in, they would keep the program from loading on XP. These take
// their place (they are linked into every program as an object, so the runtime's are never pulled in).
// A static's first initialisation is rare and short: one spin lock serves them all, and it is never held while a
// static is being initialised, so that one initialisation may start another; a thread that finds a static being
// initialised by another thread waits until that one is done.
#include <windows.h>

#include <exception>

namespace {

// A guard is 64 bits: byte 0 is set once the static is initialised (the compiler reads it before calling here),
// byte 1 while a thread initialises it, and bytes 4 to 7 hold that thread's id.
struct Guard {
    volatile unsigned char done;
    volatile unsigned char busy;
    unsigned char unused[2];
    volatile DWORD owner;
};
static_assert(sizeof(Guard) == 8);

volatile LONG guardLock = 0;

void Lock() {
    while (InterlockedCompareExchange(&guardLock, 1, 0) != 0) Sleep(0);
}

void Unlock() { InterlockedExchange(&guardLock, 0); }

}  // namespace

extern "C" {

// 1: the caller initialises the static and then calls __cxa_guard_release (or __cxa_guard_abort when that throws);
// 0: the static is initialised already.
int __cxa_guard_acquire(long long* guard) {
    Guard* g = reinterpret_cast<Guard*>(guard);
    for (;;) {
        Lock();
        if (g->done != 0) {
            Unlock();
            return 0;
        }
        if (g->busy == 0) {
            g->busy = 1;
            g->owner = GetCurrentThreadId();
            Unlock();
            return 1;
        }
        const bool recursive = g->owner == GetCurrentThreadId();
        Unlock();
        // A static whose initialisation needs itself would wait for ever.
        if (recursive) std::terminate();
        Sleep(1);
    }
}

void __cxa_guard_release(long long* guard) {
    Guard* g = reinterpret_cast<Guard*>(guard);
    Lock();
    g->done = 1;
    g->busy = 0;
    Unlock();
}

void __cxa_guard_abort(long long* guard) {
    Guard* g = reinterpret_cast<Guard*>(guard);
    Lock();
    g->busy = 0;
    Unlock();
}
}
