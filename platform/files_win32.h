// Windows only: system calls of the file operations, in a table of their own so that tests can put others in (a flush
// that is slow or fails, a file that the system reports as a link).
#pragma once

#include <functional>
#include <string>

#include "platform/sys_api.h"

namespace plat {

// kernel32's unless a test put another in; shaped like kernel32's (nonzero on success, a handle or
// INVALID_HANDLE_VALUE). The information's info is a BY_HANDLE_FILE_INFORMATION; createFile shares reading and passes
// no security attributes or template, writeFile writes without OVERLAPPED.
struct FileCalls {
    std::function<int(void* file)> flushFileBuffers;
    std::function<int(void* file, void* info)> getFileInformationByHandle;
    std::function<void*(const wchar_t* name, unsigned long access, unsigned long disposition, unsigned long flags)>
        createFile;
    std::function<int(void* file, const void* data, unsigned long size, unsigned long* written)> writeFile;
};

// The process's one table.
FileCalls& Files();

// The drive a name touches, for the bound on questions to it: "x:" for a name on a drive letter, "\\\\server\\share"
// for a network path; any other name stands for itself.
std::string DriveOfName(const std::string& name);

}  // namespace plat
