// The free-space queries on Windows: kernel32's cluster query, and its 64-bit query found by name at start-up.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/disk_queries.h"
#include "platform/drive_questions.h"
#include "platform/files_win32.h"

namespace plat {
namespace {

// DWORD is unsigned long here, our table speaks uint32_t: the same 32 bits, passed on unchanged. Asked on the
// drive's thread: a mapped drive whose server has gone holds the call for tens of seconds.
int KORRIMEL_SYSCALL ClusterQuery(const char* rootPath, uint32_t* sectorsPerCluster, uint32_t* bytesPerSector,
                                  uint32_t* numberOfFreeClusters, uint32_t* totalNumberOfClusters) {
    if (rootPath == nullptr) return 0;
    struct Clusters {
        DWORD spc = 0, bps = 0, freeClusters = 0, totalClusters = 0;
    };
    std::function<std::optional<Clusters>()> question = [root = std::string(rootPath)] {
        Clusters c;
        if (!::GetDiskFreeSpaceA(root.c_str(), &c.spc, &c.bps, &c.freeClusters, &c.totalClusters))
            return std::optional<Clusters>();
        return std::optional<Clusters>(c);
    };
    const auto answer = AskDriveFor(DriveOfName(rootPath), std::move(question));
    if (!answer || !*answer) return 0;
    const DWORD spc = (*answer)->spc, bps = (*answer)->bps, freeClusters = (*answer)->freeClusters,
                totalClusters = (*answer)->totalClusters;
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

namespace {

// The 64-bit query through the pointer found by name, asked on the drive's thread as the cluster query is.
int BoundedExQuery(GetDiskFreeSpaceExAFn query, const char* rootPath, uint64_t* freeBytesAvailableToCaller,
                   uint64_t* totalNumberOfBytes, uint64_t* totalNumberOfFreeBytes) {
    if (rootPath == nullptr) return 0;
    struct Bytes {
        uint64_t caller = 0, total = 0, free = 0;
    };
    std::function<std::optional<Bytes>()> question = [query, root = std::string(rootPath)] {
        Bytes b;
        if (query(root.c_str(), &b.caller, &b.total, &b.free) == 0) return std::optional<Bytes>();
        return std::optional<Bytes>(b);
    };
    const auto answer = AskDriveFor(DriveOfName(rootPath), std::move(question));
    if (!answer || !*answer) return 0;
    if (freeBytesAvailableToCaller) *freeBytesAvailableToCaller = (*answer)->caller;
    if (totalNumberOfBytes) *totalNumberOfBytes = (*answer)->total;
    if (totalNumberOfFreeBytes) *totalNumberOfFreeBytes = (*answer)->free;
    return 1;
}

}  // namespace

// Windows' two queries are two questions of the system's own: each is asked.
OneAnswerPerDrive::OneAnswerPerDrive() = default;
OneAnswerPerDrive::~OneAnswerPerDrive() = default;

void BindDiskQueries() {
    // Process-wide, so for the drives' threads too: a drive without a medium must fail quietly, never ask the
    // user to insert a disk.
    ::SetErrorMode(::SetErrorMode(0) | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // By name rather than imported: the program still loads on a kernel32 that lacks the 64-bit query.
    HMODULE kernel32 = ::GetModuleHandleA("kernel32.dll");
    FARPROC proc = kernel32 != nullptr ? ::GetProcAddress(kernel32, "GetDiskFreeSpaceExA") : nullptr;
    // ULARGE_INTEGER* and uint64_t* are the same 64 bits; BOOL is int. The cast goes through void
    // because FARPROC's declared signature is unrelated to the real one.
    const auto query = reinterpret_cast<GetDiskFreeSpaceExAFn>(reinterpret_cast<void*>(proc));
    if (query == nullptr) {
        Disk().getDiskFreeSpaceExA = nullptr;
        return;
    }
    Disk().getDiskFreeSpaceExA = [query](const char* root, uint64_t* caller, uint64_t* total, uint64_t* free) {
        return BoundedExQuery(query, root, caller, total, free);
    };
}

}  // namespace plat
