// The free-space probes: the wrapping cluster product and the 64-bit byte count.
#include "core/free_space_probes.h"

#include "platform/disk_queries.h"

std::string RootPath(char driveLetter) { return std::string(1, driveLetter) + ":\\"; }

int64_t FreeBytesByClusters(const std::string& rootPath) {
    uint32_t sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    const auto& query = plat::Disk().getDiskFreeSpaceA;
    if (!query || query(rootPath.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters) == 0)
        return ProbeFailed;
    // Unsigned 32-bit on purpose: this is the overflow that the tool exists to show.
    const uint32_t wrapped = freeClusters * sectorsPerCluster * bytesPerSector;
    return static_cast<int64_t>(wrapped);
}

int64_t FreeBytesEx(const std::string& rootPath) {
    uint64_t availableToCaller = 0, totalBytes = 0, totalFree = 0;
    const auto& query = plat::Disk().getDiskFreeSpaceExA;
    if (!query || query(rootPath.c_str(), &availableToCaller, &totalBytes, &totalFree) == 0) return ProbeFailed;
    // The volume's free space, not the caller's quota-limited share. A filesystem that tells 8 EiB or more
    // ("unlimited") answered all the same: held at the largest byte count, never read as negative.
    return totalFree > uint64_t{INT64_MAX} ? INT64_MAX : static_cast<int64_t>(totalFree);
}
