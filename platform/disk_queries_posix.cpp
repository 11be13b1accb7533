// The free-space queries on Linux, answered from statvfs. The core calls one table of kernel32-shaped queries on
// both systems (plat::Disk()), so they are written here under kernel32's names, GetDiskFreeSpaceA and
// GetDiskFreeSpaceExA.
#include <sys/statvfs.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/disk_queries.h"
#include "platform/disk_queries_posix.h"
#include "platform/drive_map_posix.h"
#include "platform/drive_questions.h"

namespace plat {
namespace {

struct DiskState;
DiskState& State();

bool StatRootOnce(const char* rootPath, struct statvfs& st);

// Asks the drive for its figures, or takes the answer it gave the other query of the same report.
bool StatRoot(const char* rootPath, struct statvfs& st);

bool StatRootOnce(const char* rootPath, struct statvfs& st) {
    const std::optional<DrivePath> path = ResolveDriveName(rootPath);
    if (!path) return false;
    // A network share whose server has gone answers never: the report gives up on it after the bound.
    std::function<std::optional<struct statvfs>()> question = [call = Stat().statVfs, at = path->path] {
        struct statvfs answer {};
        return call(at.c_str(), &answer) == 0 ? std::optional<struct statvfs>(answer) : std::nullopt;
    };
    const auto answer = AskDriveFor(path->drive, std::move(question));
    if (!answer || !*answer) return false;
    st = **answer;
    return true;
}

uint64_t FragmentSize(const struct statvfs& st) { return st.f_frsize != 0 ? st.f_frsize : st.f_bsize; }

// A filesystem that tells a block count near 2^64 ("unlimited") must not come out as a few bytes, nor as a
// negative byte count: the free space is held at the largest signed 64-bit figure.
constexpr uint64_t kHeldBytes = uint64_t{INT64_MAX};

uint64_t FreeBytesOf(const struct statvfs& st, uint64_t fragment) {
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<uint64_t>(st.f_bavail), fragment, &bytes) || bytes > kHeldBytes)
        return kHeldBytes;
    return bytes;
}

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
    // A held figure is no whole number of blocks: told as one-byte clusters, so that it wraps like the held one.
    if (FreeBytesOf(st, fragment) == kHeldBytes) {
        if (sectorsPerCluster) *sectorsPerCluster = 1;
        if (bytesPerSector) *bytesPerSector = 1;
        if (numberOfFreeClusters) *numberOfFreeClusters = static_cast<uint32_t>(kHeldBytes);
    }
    return 1;
}

int GetDiskFreeSpaceExA(const char* rootPath, uint64_t* freeBytesAvailableToCaller, uint64_t* totalNumberOfBytes,
                        uint64_t* totalNumberOfFreeBytes) {
    struct statvfs st {};
    if (!StatRoot(rootPath, st)) return 0;
    const uint64_t fragment = FragmentSize(st);
    // Free means what an ordinary user can write, in both out-values: the blocks ext4 reserves for root
    // (f_bfree - f_bavail) are no room for a temporary file, and the cluster query leaves them out too.
    const uint64_t available = FreeBytesOf(st, fragment);
    if (freeBytesAvailableToCaller) *freeBytesAvailableToCaller = available;
    if (totalNumberOfBytes) *totalNumberOfBytes = SaturatingBytes(st.f_blocks, fragment);
    if (totalNumberOfFreeBytes) *totalNumberOfFreeBytes = available;
    return 1;
}

struct DiskState {
    DiskQueries disk{&GetDiskFreeSpaceA, nullptr};
    StatCalls stat{[](const char* path, struct statvfs* out) { return ::statvfs(path, out); }};
    // While OneAnswerPerDrive lives: each drive's answer by the name it was asked under (none where it failed).
    int sharing = 0;
    std::map<std::string, std::optional<struct statvfs>> answers;
};

DiskState& State() {
    static DiskState state;
    return state;
}

bool StatRoot(const char* rootPath, struct statvfs& st) {
    if (rootPath == nullptr) return false;
    DiskState& state = State();
    if (state.sharing == 0) return StatRootOnce(rootPath, st);
    // Looked up again after the question: a handler run in its wait may have shared an answer meanwhile.
    if (state.answers.count(rootPath) == 0) {
        struct statvfs answer {};
        const bool ok = StatRootOnce(rootPath, answer);
        state.answers.emplace(rootPath, ok ? std::optional<struct statvfs>(answer) : std::nullopt);
    }
    const std::optional<struct statvfs>& shared = state.answers.at(rootPath);
    if (!shared) return false;
    st = *shared;
    return true;
}

}  // namespace

OneAnswerPerDrive::OneAnswerPerDrive() { ++State().sharing; }

OneAnswerPerDrive::~OneAnswerPerDrive() {
    if (--State().sharing == 0) State().answers.clear();
}

DiskQueries& Disk() { return State().disk; }

StatCalls& Stat() { return State().stat; }

// Linux has the 64-bit query in every version: no lookup by name is needed to find it.
void BindDiskQueries() { Disk().getDiskFreeSpaceExA = &GetDiskFreeSpaceExA; }

}  // namespace plat
