// Windows only: system calls of the file operations, in a table of their own so that tests can put others in (a flush
// that is slow or fails, a file that the system reports as a link).
#pragma once

#include "platform/sys_api.h"

namespace plat {

// Shaped like kernel32's FlushFileBuffers: nonzero on success.
using FlushFileBuffersFn = int(KORRIMEL_SYSCALL*)(void* file);

// Shaped like kernel32's GetFileInformationByHandle; info is a BY_HANDLE_FILE_INFORMATION.
using GetFileInformationByHandleFn = int(KORRIMEL_SYSCALL*)(void* file, void* info);

// kernel32's unless a test put another in.
struct FileCalls {
    FlushFileBuffersFn flushFileBuffers = nullptr;
    GetFileInformationByHandleFn getFileInformationByHandle = nullptr;
};

// The process's one table.
FileCalls& Files();

}  // namespace plat
