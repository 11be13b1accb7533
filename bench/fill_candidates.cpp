// Small stand-alone versions of the ways a fill can keep the device busy while the window's thread has its event pass
// after each chunk, with nothing of the program's own code, so that one benchmark run shows which earns its place.
// Each writes CHUNKS chunks of 1 MiB at the end of FILE (created when missing) as the program's fill does: every call
// on the file on a worker thread of its own (the drive's thread), the window's thread handing it one chunk at a time
// and running a simulated event pass (a busy wait of --pass-us microseconds) after each chunk's answer. A chunk goes
// straight to the device (O_DIRECT from a page-aligned buffer) where the filesystem takes it; where it does not, it
// goes through the page cache, is started on its way at once (sync_file_range) and, once 32 chunks are on their way,
// the oldest is waited for and dropped from the cache; on tmpfs it is simply written. At the end the data is flushed
// (fdatasync) and the file closed on the worker.
//
//   one-at-a-time  the window's thread sends a chunk, waits for its answer, then has its event pass;
//   send-ahead     the same, with the next chunk sent to the worker before the current one is waited for, so that
//                  the worker writes it while the event pass runs;
//   two-writers    send-ahead over two writer threads of the file's own: the worker sets room aside at the file's
//                  end (fallocate) 32 chunks at a time, hands each chunk to the writers in two half-chunk pieces
//                  (pwrite at their places, at most two under way), and returns at once; the room not written is
//                  given back (ftruncate) at the end. The first chunk is written by the worker itself.
//
// Usage: korrimel_fill_candidates PATTERN FILE CHUNKS RESULT [--pass-us N]
//        korrimel_fill_candidates --print-pass-us   (prints the event pass's default, in microseconds)
// Writes the seconds from the open to the close and the seconds the window's thread spent on a CPU meanwhile, as
// two decimal numbers, to the file RESULT.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kChunk = 1048576;
constexpr std::size_t kPiece = kChunk / 2;
constexpr int kWriters = 2;
constexpr int kChunksSetAside = 32;
constexpr int kChunksInFlight = 32;

// What the shipped window's event pass after a chunk costs its thread: the mean of every pass in fills of 1024
// chunks on a tmpfs, a disk folder and a loop device (7 to 9 us), each timed on the window's own thread by uprobes
// at the entry and the return of its pump (which add half a microsecond). Most passes take 2 to 4 us; the rare ones
// that put lines into the pane or repaint the window take about 2 ms and are in the mean.
constexpr double kPassUs = 8;

double ThreadCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The window's simulated event pass: its thread busy for that long, as handling events keeps it.
void EventPass(double us) {
    const auto until = Clock::now() + std::chrono::nanoseconds(static_cast<long long>(us * 1000));
    while (Clock::now() < until) {
    }
}

// ---- The drive's thread: one call at a time, in the order sent ----

class Worker {
public:
    Worker() : thread_([this] { Run(); }) {}
    ~Worker() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            leave_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    // Returns the call's number, which Await takes.
    std::uint64_t Send(std::function<void()> call) {
        const std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
        changed_.notify_all();
        return ++sent_;
    }
    void Await(std::uint64_t call) {
        std::unique_lock<std::mutex> lock(mutex_);
        answered_.wait(lock, [&] { return returned_ >= call; });
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return leave_ || !calls_.empty(); });
            if (calls_.empty()) return;
            std::function<void()> call = std::move(calls_.front());
            calls_.pop_front();
            lock.unlock();
            call();
            lock.lock();
            ++returned_;
            answered_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable changed_, answered_;
    std::deque<std::function<void()>> calls_;
    std::uint64_t sent_ = 0, returned_ = 0;
    bool leave_ = false;
    std::thread thread_;
};

// ---- The file's writes, all on the drive's thread ----

bool WriteWhole(int fd, const char* p, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool PwriteWhole(int fd, const char* p, std::size_t size, off_t at) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, p, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool SetFlag(int fd, int flag, bool on) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, on ? (flags | flag) : (flags & ~flag)) == 0;
}

// Two writer threads taking half-chunk pieces, oldest first, each at its place in the file.
class Writers {
public:
    explicit Writers(int fd) : fd_(fd) {
        for (int i = 0; i < kWriters; ++i) threads_.emplace_back([this] { Run(); });
    }
    ~Writers() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            leave_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    void Hand(off_t at, const char* data, std::size_t size) {
        const std::lock_guard<std::mutex> lock(mutex_);
        pieces_.push_back({at, data, size});
        changed_.notify_all();
    }
    // Waits until at most `left` pieces are under way; false once one failed.
    bool Await(std::size_t left) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            while (!pieces_.empty() && pieces_.front().done) {
                if (pieces_.front().failed) return false;
                pieces_.pop_front();
            }
            if (pieces_.size() <= left) return true;
            changed_.wait(lock);
        }
    }

private:
    struct Piece {
        off_t at;
        const char* data;
        std::size_t size;
        bool taken = false, done = false, failed = false;
    };
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            const auto next = std::find_if(pieces_.begin(), pieces_.end(), [](const Piece& p) { return !p.taken; });
            if (next == pieces_.end()) {
                if (leave_) return;
                changed_.wait(lock);
                continue;
            }
            Piece& piece = *next;
            piece.taken = true;
            lock.unlock();
            const bool ok = PwriteWhole(fd_, piece.data, piece.size, piece.at);
            lock.lock();
            piece.done = true;
            piece.failed = !ok;
            changed_.notify_all();
        }
    }
    const int fd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Piece> pieces_;  // a deque's ends move no other element: a writer holds on to its own
    bool leave_ = false;
    std::vector<std::thread> threads_;
};

struct File {
    int fd = -1;
    off_t end = 0;
    bool direct = false, inMemory = false, twoWriters = false;
    std::deque<std::pair<off_t, off_t>> inFlight;  // page-cache chunks on their way, oldest first
    std::unique_ptr<Writers> writers;
    off_t roomEnd = 0;
    std::atomic<bool> ok{true};  // read by the window's thread while the worker writes the chunk sent ahead
};

bool Open(File& f, const char* name, bool twoWriters) {
    f.fd = ::open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (f.fd < 0) return false;
    struct statfs st {};
    f.inMemory = ::fstatfs(f.fd, &st) == 0 && static_cast<std::uint32_t>(st.f_type) == 0x01021994;  // tmpfs
    f.end = ::lseek(f.fd, 0, SEEK_END);
    f.roomEnd = f.end;
    f.twoWriters = twoWriters;
    // EINVAL: the filesystem takes no direct I/O.
    f.direct = !f.inMemory && f.end % 4096 == 0 && SetFlag(f.fd, O_DIRECT, true);
    return true;
}

// The oldest page-cache chunk on its way: waited for on the device, then dropped from the cache.
bool LandOldest(File& f) {
    const auto [from, to] = f.inFlight.front();
    f.inFlight.pop_front();
    if (::sync_file_range(f.fd, from, to - from,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)
        return false;
    ::posix_fadvise(f.fd, from, to - from, POSIX_FADV_DONTNEED);
    return true;
}

bool WriteChunk(File& f, const char* data) {
    if (f.direct && f.twoWriters && f.end > 0) {
        if (!f.writers) {
            f.writers = std::make_unique<Writers>(f.fd);
            if (!SetFlag(f.fd, O_APPEND, false)) return false;
        }
        if (!f.writers->Await(kWriters - 1)) return false;
        // The filesystem waits for every direct write under way before it sets room aside or makes the file longer.
        if (f.end + static_cast<off_t>(kChunk) > f.roomEnd) {
            const off_t room = static_cast<off_t>(kChunk) * kChunksSetAside;
            if (::fallocate(f.fd, 0, f.end, room) != 0) return false;
            f.roomEnd = f.end + room;
        }
        for (std::size_t at = 0; at < kChunk; at += kPiece) {
            if (at > 0 && !f.writers->Await(kWriters - 1)) return false;
            f.writers->Hand(f.end, data + at, kPiece);
            f.end += static_cast<off_t>(kPiece);
        }
        return true;
    }
    const off_t from = f.end;
    if (!WriteWhole(f.fd, data, kChunk)) return false;
    f.end += static_cast<off_t>(kChunk);
    if (f.direct || f.inMemory) return true;
    if (::sync_file_range(f.fd, from, f.end - from, SYNC_FILE_RANGE_WRITE) != 0) return false;
    f.inFlight.emplace_back(from, f.end);
    while (f.inFlight.size() >= static_cast<std::size_t>(kChunksInFlight))
        if (!LandOldest(f)) return false;
    return true;
}

bool FlushAndClose(File& f) {
    bool ok = f.ok;
    if (f.writers) {
        ok = f.writers->Await(0) && ok;
        f.writers.reset();
        if (f.roomEnd > f.end) ok = ::ftruncate(f.fd, f.end) == 0 && ok;
    }
    while (ok && !f.inFlight.empty()) ok = LandOldest(f);
    ok = ::fdatasync(f.fd) == 0 && ok;
    return ::close(f.fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    double passUs = kPassUs;
    std::vector<std::string> args;
    if (argc == 2 && std::strcmp(argv[1], "--print-pass-us") == 0) {
        std::printf("%g\n", kPassUs);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pass-us") == 0 && i + 1 < argc)
            passUs = std::atof(argv[++i]);
        else
            args.push_back(argv[i]);
    }
    const std::string pattern = args.size() == 4 ? args[0] : "";
    if (pattern != "one-at-a-time" && pattern != "send-ahead" && pattern != "two-writers") {
        std::fprintf(stderr,
                     "usage: %s one-at-a-time|send-ahead|two-writers FILE CHUNKS RESULT [--pass-us N] (default %g)\n",
                     argv[0], kPassUs);
        return 2;
    }
    const bool sendAhead = pattern != "one-at-a-time";
    const long chunks = std::strtol(args[2].c_str(), nullptr, 10);
    // Zeroed and allocated once before the clock starts, as the window allocates the fill's chunk at start-up; the
    // drive's thread is the program's for the whole run.
    char* chunk = static_cast<char*>(std::aligned_alloc(4096, kChunk));
    if (chunk == nullptr) return 1;
    std::memset(chunk, 0, kChunk);
    bool ok = false;
    double seconds = 0, windowThread = 0;
    {
        Worker drive;
        File f;
        const double cpu0 = ThreadCpuSeconds();
        const auto start = Clock::now();
        bool opened = false;
        drive.Await(drive.Send([&] { opened = Open(f, args[1].c_str(), pattern == "two-writers"); }));
        if (opened) {
            const auto write = [&] {
                return drive.Send([&] {
                    if (f.ok && !WriteChunk(f, chunk)) f.ok = false;
                });
            };
            std::uint64_t current = write();
            for (long i = 1; i <= chunks && f.ok; ++i) {
                std::uint64_t next = 0;
                if (sendAhead && i < chunks) next = write();
                drive.Await(current);
                EventPass(passUs);
                current = sendAhead ? next : (i < chunks ? write() : 0);
            }
            if (current != 0) drive.Await(current);
            drive.Await(drive.Send([&] { ok = FlushAndClose(f); }));
        }
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        windowThread = ThreadCpuSeconds() - cpu0;
    }
    std::free(chunk);
    if (!ok) return 1;
    std::FILE* result = std::fopen(args[3].c_str(), "w");
    if (result == nullptr) return 1;
    std::fprintf(result, "%.9f %.6f\n", seconds, windowThread);
    return std::fclose(result) == 0 ? 0 : 1;
}
