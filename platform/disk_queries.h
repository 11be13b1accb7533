// The system's two free-space queries, reached through one table so that tests can answer them.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/sys_api.h"

namespace plat {

// Shaped like kernel32's: nonzero on success, zero on failure.
using GetDiskFreeSpaceAFn = int(KORRIMEL_SYSCALL*)(const char* rootPath, uint32_t* sectorsPerCluster,
                                                   uint32_t* bytesPerSector, uint32_t* numberOfFreeClusters,
                                                   uint32_t* totalNumberOfClusters);
using GetDiskFreeSpaceExAFn = int(KORRIMEL_SYSCALL*)(const char* rootPath, uint64_t* freeBytesAvailableToCaller,
                                                     uint64_t* totalNumberOfBytes, uint64_t* totalNumberOfFreeBytes);

// The calls themselves; a 32-bit kernel32 pointer goes in as it is (its calling convention is part of its type).
struct DiskQueries {
    std::function<int(const char*, uint32_t*, uint32_t*, uint32_t*, uint32_t*)> getDiskFreeSpaceA;
    // Empty until BindDiskQueries has looked the name up in kernel32.
    std::function<int(const char*, uint64_t*, uint64_t*, uint64_t*)> getDiskFreeSpaceExA;
};

// The process's one table. The cluster query is bound from the start; tests may overwrite both entries.
DiskQueries& Disk();

// Start-up: looks "GetDiskFreeSpaceExA" up by name in kernel32 and stores it in Disk().
void BindDiskQueries();

// While one lives, each drive is asked for its free space at most once where one answer of the system's gives both
// figures (statvfs on POSIX): the two queries of one report share it, and a slow share is waited for once, not twice.
// On Windows, whose two queries are two calls of the system's own, it changes nothing. The window's thread alone
// makes them.
class OneAnswerPerDrive {
public:
    OneAnswerPerDrive();
    ~OneAnswerPerDrive();
    OneAnswerPerDrive(const OneAnswerPerDrive&) = delete;
    OneAnswerPerDrive& operator=(const OneAnswerPerDrive&) = delete;
};

}  // namespace plat
