// Answers the system's free-space queries from fixed figures while a FakeDisk is alive.
#pragma once

#include <cstdint>
#include <string>

#include "platform/disk_queries.h"
#include "tests/swapped_calls.h"

// Stands in for the system's two free-space queries, so tests can choose the figures and failures
// that callers see. Constructing a FakeDisk resets the shared answers and puts its two static
// functions into the query table. Tests then change the answers, and each later query copies them
// out and records its root path.
struct FakeDiskAnswers {
    bool clustersOk = true;
    uint32_t sectorsPerCluster = 1;
    uint32_t bytesPerSector = 512;
    uint32_t freeClusters = 0;
    uint32_t totalClusters = 0;
    bool exOk = true;
    uint64_t availableToCaller = 0;
    uint64_t totalBytes = 0;
    uint64_t totalFree = 0;
    std::string lastRoot;  // the root path of the last query
};

class FakeDisk {
public:
    FakeDisk() {
        Answers() = FakeDiskAnswers{};
        disk_->getDiskFreeSpaceA = &Clusters;
        disk_->getDiskFreeSpaceExA = &Ex;
    }

    // Static because the query functions are plain function pointers with no object to reach;
    // FakeDisks alive together would share these answers.
    static FakeDiskAnswers& Answers() {
        static FakeDiskAnswers answers;
        return answers;
    }

    // Free space given as whole bytes, told as 512-byte single-sector clusters where it divides.
    static void SetFreeBytes(uint64_t bytes) {
        auto& a = Answers();
        a.totalFree = a.availableToCaller = bytes;
        a.totalBytes = bytes * 2;
        a.sectorsPerCluster = 1;
        // 5,000,000,000 bytes become 9,765,625 clusters of 512; 1,000 does not divide, so it
        // becomes 1,000 one-byte clusters.
        a.bytesPerSector = bytes % 512 == 0 ? 512 : 1;
        // The cast keeps only the low 32 bits of a larger count.
        a.freeClusters = static_cast<uint32_t>(bytes / a.bytesPerSector);
    }

private:
    static int KORRIMEL_SYSCALL Clusters(const char* root, uint32_t* spc, uint32_t* bps, uint32_t* freeClusters,
                                         uint32_t* totalClusters) {
        auto& a = Answers();
        a.lastRoot = root;
        // A failing query still records its root but leaves the outputs untouched.
        if (!a.clustersOk) return 0;
        *spc = a.sectorsPerCluster;
        *bps = a.bytesPerSector;
        *freeClusters = a.freeClusters;
        *totalClusters = a.totalClusters;
        return 1;
    }
    static int KORRIMEL_SYSCALL Ex(const char* root, uint64_t* available, uint64_t* total, uint64_t* totalFree) {
        auto& a = Answers();
        a.lastRoot = root;
        if (!a.exOk) return 0;
        *available = a.availableToCaller;
        *total = a.totalBytes;
        *totalFree = a.totalFree;
        return 1;
    }

    SwappedCalls<plat::DiskQueries> disk_{plat::Disk()};
};
