// Windows only: the system call behind FlushFile, in a table of its own so that tests can make it slow or fail.
#pragma once

#include <functional>

#include "platform/sys_api.h"

namespace plat {

// Shaped like kernel32's FlushFileBuffers: nonzero on success.
using FlushFileBuffersFn = int(KORRIMEL_SYSCALL*)(void* file);

struct FileCalls {
    std::function<int(void* file)> flushFileBuffers;  // kernel32's unless a test put another in
};

// The process's one table.
FileCalls& Files();

}  // namespace plat
