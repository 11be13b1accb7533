// The benchmark's system calls on Linux.
#include <fcntl.h>
#include <spawn.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <thread>

#include "bench/bench_system.h"
#include "platform/files_posix.h"

// Answers the fill benchmark's questions to Linux through direct system calls and /proc/meminfo.
// Failure comes back as a plain value (-1, false or "?") rather than an exception, and callers
// branch on it: a -1 from the machine-wide dirty count keeps DirtyPeak from starting its sampler.
// File descriptors are opened and closed within one call, so the functions share no state.
extern char** environ;

namespace bench {

Clock::time_point Clock::now() {
    return time_point(std::chrono::duration_cast<duration>(std::chrono::steady_clock::now().time_since_epoch()));
}

int RunProgram(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The pointers borrow the strings of argv, which outlive the call; the null added below ends
    // the list for posix_spawnp.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    // A program ended by a signal has no exit status and so counts as -1 too.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

void SyncAll() { ::sync(); }

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Without a usable descriptor or syncfs, everything is synced: slower, but the folder's data
    // is still covered.
    if (fd < 0 || ::syncfs(fd) != 0) ::sync();
    if (fd >= 0) ::close(fd);
}

bool EvictFromCache(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Dirty pages cannot be dropped: written out first.
    bool ok = ::fdatasync(fd) == 0;
    // Length 0 means up to the end of the file. `ok` stands last so that the drop is tried even
    // after a failed flush.
    ok = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0 && ok;
    ::close(fd);
    return ok;
}

long long DirtyAndWritebackBytes() {
    std::FILE* f = std::fopen("/proc/meminfo", "r");
    if (f == nullptr) return -1;
    long long total = 0;
    int found = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        long long kb = 0;
        // The colon in the pattern keeps "WritebackTmp:" from matching.
        if (std::sscanf(line, "Dirty: %lld kB", &kb) == 1 || std::sscanf(line, "Writeback: %lld kB", &kb) == 1) {
            total += kb * 1024;
            ++found;
        }
    }
    std::fclose(f);
    // A sum lacking either line would pass for a real figure.
    return found == 2 ? total : -1;
}

long long FileDirtyAndWritebackBytes(const std::string& path) {
    // cachestat (Linux 6.5), whose header Debian 12's kernel headers do not have yet.
    struct Range {
        std::uint64_t offset, length;
    };
    struct Stat {
        std::uint64_t cache, dirty, writeback, evicted, recentlyEvicted;
    };
    constexpr long kCachestat = 451;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    Range range{0, 0};  // the whole file
    Stat stat{};
    const long result = ::syscall(kCachestat, fd, &range, &stat, 0u);
    ::close(fd);
    if (result != 0) return -1;
    // The kernel counts pages: 3 dirty and 1 under writeback at 4096 bytes give 16384.
    return static_cast<long long>(stat.dirty + stat.writeback) * ::sysconf(_SC_PAGESIZE);
}

int ChunksInFlight() { return plat::kChunksInFlight; }

std::string FolderKind(const std::string& folder) {
    struct statfs st {};
    if (::statfs(folder.c_str(), &st) != 0) return "?";
    switch (st.f_type) {
        case 0x01021994:
            return "tmpfs";
        case 0xEF53:
            return "ext4";
        case 0x9123683E:
            return "btrfs";
        case 0x58465342:
            return "xfs";
        case 0x794c7630:
            return "overlayfs";
        default:
            return "other";
    }
}

void SleepMicroseconds(long microseconds) { ::usleep(static_cast<useconds_t>(microseconds)); }

struct Background::Thread {
    std::thread thread;
};

Background::Background(std::function<void()> work) : thread_(new Thread{std::thread(std::move(work))}) {}
// Blocks until the work returns, so work that loops must be told to end first, as DirtyPeak::Stop
// does with done_.
Background::~Background() { thread_->thread.join(); }

}  // namespace bench
