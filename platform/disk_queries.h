// The system's two free-space queries, reached through one table so that tests can answer them.
#pragma once

#include <cstdint>

#include "platform/sys_api.h"

namespace plat {

// Shaped like kernel32's: nonzero on success, zero on failure.
using GetDiskFreeSpaceAFn = int(KORRIMEL_SYSCALL*)(const char* rootPath, uint32_t* sectorsPerCluster,
                                                   uint32_t* bytesPerSector, uint32_t* numberOfFreeClusters,
                                                   uint32_t* totalNumberOfClusters);
using GetDiskFreeSpaceExAFn = int(KORRIMEL_SYSCALL*)(const char* rootPath, uint64_t* freeBytesAvailableToCaller,
                                                     uint64_t* totalNumberOfBytes, uint64_t* totalNumberOfFreeBytes);

struct DiskQueries {
    GetDiskFreeSpaceAFn getDiskFreeSpaceA = nullptr;
    // Null until BindDiskQueries has looked the name up in kernel32.
    GetDiskFreeSpaceExAFn getDiskFreeSpaceExA = nullptr;
};

// The process's one table. The cluster query is bound from the start; tests may overwrite both entries.
DiskQueries& Disk();

// Start-up: looks "GetDiskFreeSpaceExA" up by name in kernel32 and stores it in Disk().
void BindDiskQueries();

}  // namespace plat
