// The free-space queries on Windows: kernel32's cluster query, and its 64-bit query found by name at start-up.
#include <windows.h>

#include "platform/disk_queries.h"

namespace plat {
namespace {

// DWORD is unsigned long here, our table speaks uint32_t: the same 32 bits, passed on unchanged.
int KORRIMEL_SYSCALL ClusterQuery(const char* rootPath, uint32_t* sectorsPerCluster, uint32_t* bytesPerSector,
                                  uint32_t* numberOfFreeClusters, uint32_t* totalNumberOfClusters) {
    DWORD spc = 0, bps = 0, freeClusters = 0, totalClusters = 0;
    const BOOL ok = ::GetDiskFreeSpaceA(rootPath, &spc, &bps, &freeClusters, &totalClusters);
    if (!ok) return 0;
    if (sectorsPerCluster) *sectorsPerCluster = static_cast<uint32_t>(spc);
    if (bytesPerSector) *bytesPerSector = static_cast<uint32_t>(bps);
    if (numberOfFreeClusters) *numberOfFreeClusters = static_cast<uint32_t>(freeClusters);
    if (totalNumberOfClusters) *totalNumberOfClusters = static_cast<uint32_t>(totalClusters);
    return 1;
}

struct DiskState {
    DiskQueries disk{&ClusterQuery, nullptr};
};

DiskState& State() {
    static DiskState state;
    return state;
}

}  // namespace

DiskQueries& Disk() { return State().disk; }

void BindDiskQueries() {
    // The 64-bit query is called straight through its pointer, so nothing can wrap it: a drive
    // without a medium must fail quietly for the whole process, never ask the user to insert a disk.
    ::SetErrorMode(::SetErrorMode(0) | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // By name rather than imported: the program still loads on a kernel32 that lacks the 64-bit query.
    HMODULE kernel32 = ::GetModuleHandleA("kernel32.dll");
    FARPROC proc = kernel32 != nullptr ? ::GetProcAddress(kernel32, "GetDiskFreeSpaceExA") : nullptr;
    // ULARGE_INTEGER* and uint64_t* are the same 64 bits; BOOL is int. The cast goes through void
    // because FARPROC's declared signature is unrelated to the real one.
    Disk().getDiskFreeSpaceExA = reinterpret_cast<GetDiskFreeSpaceExAFn>(reinterpret_cast<void*>(proc));
}

}  // namespace plat
