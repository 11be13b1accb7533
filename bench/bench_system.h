// What the fill benchmark asks of the system besides the program's own calls: other programs, the page cache,
// a second thread. One implementation per system (bench_system_posix.cpp, bench_system_win32.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// The benchmark's clock, monotonic and fine-grained on every system. (The steady clock of the C++ library that
// the Windows compilers' win32 thread model comes with is the wall clock, in steps of up to 16 ms on Windows.)
struct Clock {
    using rep = std::int64_t;
    using period = std::nano;
    using duration = std::chrono::duration<rep, period>;
    using time_point = std::chrono::time_point<Clock>;
    static constexpr bool is_steady = true;
    static time_point now();
};

// Runs a program (looked up on the PATH when the name has no folder) and waits for it: its exit status,
// or -1 when it did not start or did not exit normally.
int RunProgram(const std::vector<std::string>& argv);

// Writes what the system holds for every device to the device (sync). Nothing where there is no such call.
void SyncAll();

// The same for the filesystem that holds a folder only (syncfs), so that other programs' writes elsewhere on the
// machine do not land in a timed run.
void SyncFolder(const std::string& folder);

// Writes out what the page cache holds of one file or block device and drops it from the cache, so that a run
// starts with none of the previous run's pages, without touching any other program's. False where it cannot.
bool EvictFromCache(const std::string& path);

// The page cache's dirty and writeback bytes together, machine-wide (/proc/meminfo); -1 where the system does not
// tell.
long long DirtyAndWritebackBytes();

// The page cache's dirty and writeback bytes of one file, -1 where the system does not tell (Linux before 6.5) or
// the file is not there.
long long FileDirtyAndWritebackBytes(const std::string& path);

// The most chunks the program's file layer keeps on their way to the device; 0 where it leaves that to the system.
int ChunksInFlight();

// The kind of filesystem that holds a folder ("tmpfs", "ext4"), "?" where unknown, "" where the system cannot tell.
std::string FolderKind(const std::string& folder);

// Lets the calling thread sleep for about that long.
void SleepMicroseconds(long microseconds);

// Runs `work` on a thread of its own from construction until it returns; the destructor waits for it.
class Background {
public:
    explicit Background(std::function<void()> work);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

private:
    struct Thread;
    std::unique_ptr<Thread> thread_;
};

}  // namespace bench
