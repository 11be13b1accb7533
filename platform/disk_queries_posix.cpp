// The free-space queries on Linux, answered from statvfs. The core calls one table of kernel32-shaped queries on
// both systems (plat::Disk()), so they are written here under kernel32's names, GetDiskFreeSpaceA and
// GetDiskFreeSpaceExA, beside a stand-in for the by-name lookup through which start-up binds the 64-bit one.
#include <strings.h>
#include <sys/statvfs.h>

#include <cstring>
#include <string>

#include "platform/disk_queries.h"
#include "platform/disk_queries_posix.h"
#include "platform/drive_map_posix.h"

namespace plat {
namespace {

bool StatRoot(const char* rootPath, struct statvfs& st) {
    if (rootPath == nullptr) return false;
    auto path = ResolveDriveName(rootPath);
    return path && StatVfsCall()(path->c_str(), &st) == 0;
}

uint64_t FragmentSize(const struct statvfs& st) { return st.f_frsize != 0 ? st.f_frsize : st.f_bsize; }

// A filesystem that tells a block count near 2^64 ("unlimited") must not come out as a few bytes.
uint64_t SaturatingBytes(uint64_t blocks, uint64_t blockSize) {
    uint64_t bytes = 0;
    return __builtin_mul_overflow(blocks, blockSize, &bytes) ? UINT64_MAX : bytes;
}

int GetDiskFreeSpaceA(const char* rootPath, uint32_t* sectorsPerCluster, uint32_t* bytesPerSector,
                      uint32_t* numberOfFreeClusters, uint32_t* totalNumberOfClusters) {
    struct statvfs st {};
    if (!StatRoot(rootPath, st)) return 0;
    const uint64_t fragment = FragmentSize(st);
    // A cluster is one filesystem block, told as 512-byte sectors where the block size allows.
    const bool sectors512 = fragment % 512 == 0;
    if (sectorsPerCluster) *sectorsPerCluster = static_cast<uint32_t>(sectors512 ? fragment / 512 : 1);
    if (bytesPerSector) *bytesPerSector = static_cast<uint32_t>(sectors512 ? 512 : fragment);
    // Cluster counts are 32-bit fields in this query. The free count is what the caller may use, as in the
    // 64-bit query: the product wraps to that figure modulo 4 GB.
    if (numberOfFreeClusters) *numberOfFreeClusters = static_cast<uint32_t>(st.f_bavail);
    if (totalNumberOfClusters) *totalNumberOfClusters = static_cast<uint32_t>(st.f_blocks);
    return 1;
}

int GetDiskFreeSpaceExA(const char* rootPath, uint64_t* freeBytesAvailableToCaller, uint64_t* totalNumberOfBytes,
                        uint64_t* totalNumberOfFreeBytes) {
    struct statvfs st {};
    if (!StatRoot(rootPath, st)) return 0;
    const uint64_t fragment = FragmentSize(st);
    // Free means what an ordinary user can write, in both out-values: the blocks ext4 reserves for root
    // (f_bfree - f_bavail) are no room for a temporary file, and the cluster query leaves them out too.
    const uint64_t available = SaturatingBytes(st.f_bavail, fragment);
    if (freeBytesAvailableToCaller) *freeBytesAvailableToCaller = available;
    if (totalNumberOfBytes) *totalNumberOfBytes = SaturatingBytes(st.f_blocks, fragment);
    if (totalNumberOfFreeBytes) *totalNumberOfFreeBytes = available;
    return 1;
}

// A stand-in for the system's module table: kernel32 exports what the probes look up by name.
using ProcAddress = void (*)();

struct Export {
    const char* name;
    ProcAddress address;
};

struct Module {
    const char* name;
    const Export* exports;
    std::size_t exportCount;
};

struct DiskState {
    DiskQueries disk{&GetDiskFreeSpaceA, nullptr};
    StatVfsFn statVfs = &::statvfs;
    const Export kernel32Exports[1] = {
        {"GetDiskFreeSpaceExA", reinterpret_cast<ProcAddress>(&GetDiskFreeSpaceExA)},
    };
    const Module kernel32{"kernel32", kernel32Exports, 1};
};

DiskState& State() {
    static DiskState state;
    return state;
}

const Module* GetModuleHandleA(const char* name) {
    if (name == nullptr) return nullptr;
    std::string base(name);
    if (base.size() > 4 && ::strcasecmp(base.c_str() + base.size() - 4, ".dll") == 0) base.resize(base.size() - 4);
    const Module& k32 = State().kernel32;
    return ::strcasecmp(base.c_str(), k32.name) == 0 ? &k32 : nullptr;
}

ProcAddress GetProcAddress(const Module* module, const char* name) {
    if (module == nullptr || name == nullptr) return nullptr;
    for (std::size_t i = 0; i < module->exportCount; ++i)
        if (std::strcmp(module->exports[i].name, name) == 0) return module->exports[i].address;
    return nullptr;
}

}  // namespace

DiskQueries& Disk() { return State().disk; }

StatVfsFn& StatVfsCall() { return State().statVfs; }

void BindDiskQueries() {
    Disk().getDiskFreeSpaceExA =
        reinterpret_cast<GetDiskFreeSpaceExAFn>(GetProcAddress(GetModuleHandleA("kernel32"), "GetDiskFreeSpaceExA"));
}

}  // namespace plat
