// The shipped program's fill, driven on an X server as a user drives it (XTEST clicks and keys), beside the other
// ways a fill can keep the device busy and the references that show the device's own limit, all on the same folders
// in the same rounds: speed until the file is on the device, CPU time per GB, the file's share of the page cache,
// another program's cached file and another reader's latency meanwhile, and STOP. Every figure is the median of
// rounds with its minimum and maximum; the contenders take turns in an order that rotates from round to round, and
// ratios are taken within a round.
//
// The contenders, each timed until its data is on the device:
//   ours        the program's window, from the click on Fill to its close of the file after the flush (inotify);
//               its CPU time the whole process's (every thread's, /proc/PID/stat) across that time;
//   plain loop, O_DIRECT loop   korrimel_plain_loop, timed by itself from its open to its close;
//   A, B, C     korrimel_fill_candidates one-at-a-time, send-ahead and two-writers (fill_candidates.cpp), likewise;
//   dd          dd oflag=direct conv=fdatasync, from its start to its end;
//   fio         O_DIRECT through libaio with 2 and 4 writes in flight, flushed at the end (end_fsync): its job's own
//               runtime and CPU time, without fio's start-up. On a disk into room it sets aside first (fallocate),
//               since the filesystem lets only one write that makes a file longer run at a time; on a tmpfs without,
//               since there setting the room aside is the writing itself.
// The CPU time of the others is their own and their children's (wait4).
//
// Usage: korrimel_window_fill_bench --program PROGRAM --plain LOOP --candidates PROGRAM [--pass-us N] [--fio FIO]
//        [--user NAME] [--rounds R] [--stop DIR CHUNKS] CASE...
//   CASE: --case LABEL DIR CHUNKS   a folder that is a filesystem's mount point, or a folder of the root filesystem
//                                   that NAME may write and the root folder not (the program, started there with it
//                                   as its home, fills DIR/X.BIN); the page-cache figures are left out on a tmpfs
//   --pass-us N                     the candidates' simulated event pass (their own default where not given)
//   --stop DIR CHUNKS               STOP clicked halfway through fills of CHUNKS in DIR, five times
// Needs DISPLAY, an X server with XTEST and no window manager (the window then lies where its layout puts it), and
// Linux 6.5 or later for the page-cache figures (cachestat).
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fill_bench_support.h"

namespace {

using namespace bench;

// ---- The page cache ----

struct CacheStat {
    std::uint64_t cache = 0, dirty = 0, writeback = 0, evicted = 0, recentlyEvicted = 0;
};

// cachestat (Linux 6.5) of the whole file, in bytes; false where the system lacks it.
bool CacheOf(int fd, CacheStat& out) {
    struct Range {
        std::uint64_t offset, length;
    } range{0, 0};
    CacheStat pages;
    if (::syscall(451, fd, &range, &pages, 0u) != 0) return false;
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    out = {pages.cache * page, pages.dirty * page, pages.writeback * page, 0, 0};
    return true;
}

bool InMemory(const std::string& dir) {
    struct statfs st {};
    return ::statfs(dir.c_str(), &st) == 0 && static_cast<std::uint32_t>(st.f_type) == 0x01021994;
}

// Writes a file of `bytes` zero bytes to its device.
bool MakeFile(const std::string& path, long bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::vector<char> block(kChunk, 1);
    bool ok = true;
    for (long done = 0; done < bytes && ok; done += kChunk) ok = ::write(fd, block.data(), kChunk) == kChunk;
    ok = ::fdatasync(fd) == 0 && ok;
    return ::close(fd) == 0 && ok;
}

// Reads a file through the page cache, as the program that cached it would.
void ReadWhole(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    std::vector<char> block(kChunk);
    while (::read(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
}

double CachedShare(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    CacheStat stat;
    struct stat st {};
    const bool ok = CacheOf(fd, stat) && ::fstat(fd, &st) == 0 && st.st_size > 0;
    ::close(fd);
    return ok ? 100.0 * static_cast<double>(stat.cache) / static_cast<double>(st.st_size) : -1;
}

// While it lives: the fill's file's page cache every 20 ms (its peak, and dirty + writeback), and another reader's
// 4 KB reads at random places of its own file, straight from the device (as a database reads), one a millisecond.
class Watch {
public:
    Watch(std::string file, std::string readerFile, bool cacheFigures)
        : file_(std::move(file)), readerFile_(std::move(readerFile)), cacheFigures_(cacheFigures) {
        if (cacheFigures_) {
            sampler_ = std::thread([this] { Sample(); });
            reader_ = std::thread([this] { Read(); });
        }
    }
    ~Watch() { Stop(); }
    void Stop() {
        done_ = true;
        if (sampler_.joinable()) sampler_.join();
        if (reader_.joinable()) reader_.join();
    }
    double peakCacheMb = -1, peakDirtyMb = -1;
    std::vector<double> readMs;

private:
    void Sample() {
        int fd = -1;
        while (!done_) {
            if (fd < 0) fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
            CacheStat stat;
            if (fd >= 0 && CacheOf(fd, stat)) {
                peakCacheMb = std::max(peakCacheMb, static_cast<double>(stat.cache) / kMB);
                peakDirtyMb = std::max(peakDirtyMb, static_cast<double>(stat.dirty + stat.writeback) / kMB);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (fd >= 0) ::close(fd);
    }
    void Read() {
        const int fd = ::open(readerFile_.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
        if (fd < 0) return;
        void* block = std::aligned_alloc(4096, 4096);
        struct stat st {};
        ::fstat(fd, &st);
        std::mt19937_64 random(42);
        const long pages = st.st_size / 4096;
        while (!done_ && pages > 0) {
            const off_t at = static_cast<off_t>(random() % static_cast<std::uint64_t>(pages)) * 4096;
            const auto t0 = Clock::now();
            if (::pread(fd, block, 4096, at) != 4096) break;
            readMs.push_back(Ms(Clock::now() - t0));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::free(block);
        ::close(fd);
    }
    std::string file_, readerFile_;
    bool cacheFigures_;
    std::atomic<bool> done_{false};
    std::thread sampler_, reader_;
};

// ---- The program's window ----

class Window {
public:
    explicit Window(Display* display) : display_(display), x_(display) {}

    // Why Start failed, where the program said so.
    std::string why = "no window of it came up in 30 s";

    // Starts the program in `dir`, with `dir` as its home folder, as `user` where one is given: the drive it
    // selects, and so its dummy file, is that folder's. A folder of the root filesystem is no drive of its own (it
    // is c:), whose dummy file a user who may not write the root folder gets in the home folder; root would get
    // it at the top of the machine's root filesystem.
    bool Start(const std::string& program, const std::string& dir, const std::string& user) {
        const passwd* pw = user.empty() ? nullptr : ::getpwnam(user.c_str());
        if (!user.empty() && pw == nullptr) {
            why = "there is no user " + user;
            return false;
        }
        const uid_t uid = pw != nullptr ? pw->pw_uid : 0;
        const gid_t gid = pw != nullptr ? pw->pw_gid : 0;
        pid_ = ::fork();
        if (pid_ == 0) {
            if (pw != nullptr) {
                // The runtime folder is root's own: the toolkit finds one of the user's.
                ::unsetenv("XDG_RUNTIME_DIR");
                if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(127);
            }
            ::setenv("HOME", dir.c_str(), 1);
            if (::chdir(dir.c_str()) != 0) ::_exit(127);
            ::unsetenv("QT_QPA_PLATFORM");
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid_ < 0) return false;
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < deadline) {
            // A program that could not start (a folder the user may not enter, say) says so by its status at once.
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                why = WIFEXITED(status) ? "it ended at once with status " + std::to_string(WEXITSTATUS(status))
                                        : "it was ended by signal " + std::to_string(WTERMSIG(status));
                return false;
            }
            ::Window window = 0;
            if (x_.FindTopLevel("Test Korrimel", window, left_, top_)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));  // its first frames painted
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    void End() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    ~Window() { End(); }

    // The MByte box, then Fill or STOP, where the layout puts them in the window's top panel (their centres).
    void TypeCount(long count) {
        x_.Click(left_ + 528 + 36, top_ + 16 + 11);
        x_.Key(XK_a, true);
        x_.TypeDigits(count);
        XSync(display_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    Clock::time_point ClickFill() { return x_.Click(left_ + 352 + 64, top_ + 16 + 12); }
    Clock::time_point ClickStop() { return x_.Click(left_ + 616 + 37, top_ + 16 + 12); }
    pid_t Pid() const { return pid_; }

private:
    Display* display_;
    XDriver x_;
    pid_t pid_ = -1;
    int left_ = 0, top_ = 0;
};

// ---- The contenders ----

enum Who { kOurs, kPlain, kDirect, kOneAtATime, kSendAhead, kTwoWriters, kDd, kFio2, kFio4, kWho };
const char* const kNames[kWho] = {"ours (the program's window)",
                                  "plain loop",
                                  "O_DIRECT loop, one write at a time",
                                  "A: one chunk at a time on a worker thread",
                                  "B: A with the next chunk sent ahead",
                                  "C: B over two writers of half chunks, room set aside",
                                  "dd oflag=direct conv=fdatasync",
                                  "fio O_DIRECT, 2 in flight",
                                  "fio O_DIRECT, 4 in flight"};
const char* const kPatterns[kWho] = {"", "", "", "one-at-a-time", "send-ahead", "two-writers", "", "", ""};

struct Run {
    double seconds = -1, cpuSeconds = -1;
    double firstByteMs = -1;          // ours: from the click on Fill to the file's first growth
    double windowThreadSeconds = -1;  // ours, A, B and C: the window's thread on a CPU during the fill
    double peakCacheMb = -1, endCacheMb = -1, peakDirtyMb = -1, witnessCached = -1, readP99 = -1;
};

struct Case {
    std::string label, dir;
    long chunks = 0;
};

struct Setup {
    std::string program, plain, candidates, passUs, fio;
    std::string user;  // who runs the program, where not the benchmark's own user
    int rounds = 5;
    std::string stopDir;
    long stopChunks = 0;
};

// The other program's file that is read into the page cache before each run, and the other reader's.
constexpr long kWitnessChunks = 1024;
constexpr long kReaderChunks = 64;

// Before each run: the previous run's file gone and its filesystem written out, and the other program's file read
// into the cache. Nothing else of the machine's cache is touched.
void StartClean(const Case& c, bool cacheFigures) {
    RemoveAndSync(c.dir, c.dir + "/X.BIN");
    if (cacheFigures) ReadWhole(c.dir + "/witness.dat");
}

// fio's own account of its job (terse output, version 3): the runtime and the job's CPU time, which leave out fio's
// start-up (a tenth of a second or more of CPU at any size); false unless all of `bytes` was written.
bool ReadFio(const std::string& out, long long bytes, Run& run) {
    std::ifstream in(out);
    std::string line, field;
    std::getline(in, line);
    std::vector<std::string> fields;
    std::istringstream split(line);
    while (std::getline(split, field, ';')) fields.push_back(field);
    // 1-based: 47 the KiB written, 50 the write runtime in ms, 88 and 89 the job's user and system CPU in %.
    if (fields.size() < 89 || std::atoll(fields[46].c_str()) * 1024 != bytes) return false;
    const double seconds = std::atof(fields[49].c_str()) / 1000;
    if (seconds <= 0) return false;
    run.seconds = seconds;
    run.cpuSeconds = (std::atof(fields[87].c_str()) + std::atof(fields[88].c_str())) / 100 * seconds;
    return true;
}

Run RunOne(Who who, const Case& c, const Setup& setup, Window& window, int inotify, bool cacheFigures) {
    Run run;
    const std::string file = c.dir + "/X.BIN";
    const long long bytes = c.chunks * kChunk;
    StartClean(c, cacheFigures);
    Drain(inotify);
    Watch watch(file, c.dir + "/reader.dat", cacheFigures);
    if (who == kOurs) {
        std::atomic<Clock::rep> grew{0};
        std::atomic<bool> ended{false};
        std::thread poller([&] {
            struct stat st {};
            while (!ended && (::stat(file.c_str(), &st) != 0 || st.st_size == 0)) {
            }
            grew = Clock::now().time_since_epoch().count();
        });
        const pid_t pid = window.Pid();
        const double cpu0 = ProcessCpuSeconds(pid), thread0 = ThreadCpuSeconds(pid, pid);
        const auto start = ClickUntilTheFillStarts([&] { return window.ClickFill(); }, file, std::chrono::seconds(1));
        if (WaitForClose(inotify, file, bytes)) {
            run.seconds = Ms(Clock::now() - start) / 1000;
            const double cpu1 = ProcessCpuSeconds(pid), thread1 = ThreadCpuSeconds(pid, pid);
            if (cpu0 >= 0 && cpu1 >= 0) run.cpuSeconds = cpu1 - cpu0;
            if (thread0 >= 0 && thread1 >= 0) run.windowThreadSeconds = thread1 - thread0;
        }
        ended = true;
        poller.join();
        run.firstByteMs = Ms(Clock::time_point(Clock::duration(grew.load())) - start);
    } else if (who == kDd) {
        const Child dd =
            RunChild({"/bin/dd", "if=/dev/zero", "of=" + file, "bs=1M", "count=" + std::to_string(c.chunks),
                      "oflag=direct", "conv=fdatasync", "status=none"});
        struct stat st {};
        if (dd.ok && ::stat(file.c_str(), &st) == 0 && st.st_size == bytes) {
            run.seconds = dd.wallSeconds;
            run.cpuSeconds = dd.cpuSeconds;
        }
    } else if (who == kFio2 || who == kFio4) {
        if (!setup.fio.empty()) {
            const std::string out = c.dir + "/.fio-out";
            const bool inMemory = InMemory(c.dir);
            const Child fio = RunChild(
                {setup.fio, "--name=fill", "--filename=" + file, "--rw=write", "--bs=1M",
                 "--size=" + std::to_string(c.chunks) + "M", "--direct=1", "--ioengine=libaio",
                 std::string("--iodepth=") + (who == kFio2 ? "2" : "4"), "--end_fsync=1",
                 inMemory ? "--fallocate=none" : "--fallocate=native", "--output-format=terse", "--terse-version=3"},
                out);
            if (!fio.ok || !ReadFio(out, bytes, run)) run.seconds = -1;
            ::unlink(out.c_str());
        }
    } else {
        const std::string result = c.dir + "/.loop-time";
        std::vector<std::string> args;
        if (who == kPlain || who == kDirect) {
            args = {setup.plain, file, std::to_string(c.chunks), result};
            if (who == kDirect) args.push_back("direct");
        } else {
            args = {setup.candidates, kPatterns[who], file, std::to_string(c.chunks), result};
            if (!setup.passUs.empty()) args.insert(args.end(), {"--pass-us", setup.passUs});
        }
        const Child loop = RunChild(args);
        if (loop.ok) {
            std::ifstream in(result);
            in >> run.seconds;
            if (who != kPlain && who != kDirect) in >> run.windowThreadSeconds;
            run.cpuSeconds = loop.cpuSeconds;
        }
        ::unlink(result.c_str());
    }
    watch.Stop();
    if (cacheFigures) {
        run.peakCacheMb = watch.peakCacheMb;
        run.peakDirtyMb = watch.peakDirtyMb;
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        CacheStat stat;
        if (fd >= 0 && CacheOf(fd, stat)) run.endCacheMb = static_cast<double>(stat.cache) / kMB;
        if (fd >= 0) ::close(fd);
        run.witnessCached = CachedShare(c.dir + "/witness.dat");
        run.readP99 = P99(watch.readMs);
    }
    return run;
}

struct Column {
    Case c;
    bool cacheFigures = false;
    std::string load;
    std::vector<double> mbps[kWho], overDirect[kWho], cpuPerGb[kWho], windowThreadUs[kWho], peakCache[kWho],
        endCache[kWho], peakDirty[kWho], witness[kWho], readP99[kWho];
    std::vector<double> firstByteMs, overPlain, overDd, sendAheadOverOne, twoWritersOverSendAhead;
    int failures[kWho] = {};
    bool started = true;
};

bool RunCase(Display* display, const Setup& setup, Column& col) {
    const Case& c = col.c;
    col.cacheFigures = !InMemory(c.dir);
    col.load = Load();
    if (col.cacheFigures && (!MakeFile(c.dir + "/witness.dat", kWitnessChunks * kChunk) ||
                             !MakeFile(c.dir + "/reader.dat", kReaderChunks * kChunk)))
        return false;
    Window window(display);
    if (!window.Start(setup.program, c.dir, setup.user)) {
        std::fprintf(stderr, "%s: the program's window did not appear (%s)\n", c.label.c_str(), window.why.c_str());
        return false;
    }
    window.TypeCount(c.chunks);
    const int inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ::inotify_add_watch(inotify, c.dir.c_str(), IN_CLOSE_WRITE);
    // An untimed fill first: the first run after the memory lay idle pays for pages the system has to prepare
    // afresh (on a virtual machine that gives freed memory back to its host, 3 to 7 times the time of the run
    // after it), which would count against whichever contender came first, on a tmpfs above all.
    RunOne(kPlain, c, setup, window, inotify, false);
    const double gb = static_cast<double>(c.chunks) / 1024;
    for (int round = 0; round < setup.rounds; ++round) {
        Run runs[kWho];
        for (int k = 0; k < kWho; ++k) {
            // Rotating, and backwards every other round.
            const int step = round % 2 == 0 ? k : kWho - 1 - k;
            const Who who = static_cast<Who>((step + round) % kWho);
            if ((who == kFio2 || who == kFio4) && setup.fio.empty()) continue;
            runs[who] = RunOne(who, c, setup, window, inotify, col.cacheFigures);
            if (runs[who].seconds <= 0) {
                ++col.failures[who];
                std::fprintf(stderr, "%s, %ld MB, round %d: %s did not finish\n", c.label.c_str(), c.chunks, round + 1,
                             kNames[who]);
            }
        }
        const auto done = [&](Who w) { return runs[w].seconds > 0; };
        // How much faster the first is than the second, in this round.
        const auto ratio = [&](Who a, Who b, std::vector<double>& into) {
            if (done(a) && done(b)) into.push_back(runs[b].seconds / runs[a].seconds);
        };
        for (int w = 0; w < kWho; ++w) {
            const Run& r = runs[w];
            if (!done(static_cast<Who>(w))) continue;
            col.mbps[w].push_back(static_cast<double>(c.chunks) / r.seconds);
            ratio(static_cast<Who>(w), kDirect, col.overDirect[w]);
            if (r.cpuSeconds >= 0) col.cpuPerGb[w].push_back(r.cpuSeconds / gb);
            if (r.windowThreadSeconds >= 0)
                col.windowThreadUs[w].push_back(r.windowThreadSeconds * 1e6 / static_cast<double>(c.chunks));
            if (!col.cacheFigures) continue;
            col.peakCache[w].push_back(std::max(0.0, r.peakCacheMb));
            col.endCache[w].push_back(std::max(0.0, r.endCacheMb));
            col.peakDirty[w].push_back(std::max(0.0, r.peakDirtyMb));
            col.witness[w].push_back(r.witnessCached);
            col.readP99[w].push_back(r.readP99);
        }
        if (done(kOurs)) col.firstByteMs.push_back(runs[kOurs].firstByteMs);
        ratio(kOurs, kPlain, col.overPlain);
        ratio(kOurs, kDd, col.overDd);
        ratio(kSendAhead, kOneAtATime, col.sendAheadOverOne);
        ratio(kTwoWriters, kSendAhead, col.twoWritersOverSendAhead);
    }
    ::close(inotify);
    ::unlink((c.dir + "/X.BIN").c_str());
    ::unlink((c.dir + "/witness.dat").c_str());
    ::unlink((c.dir + "/reader.dat").c_str());
    return true;
}

// ---- STOP ----

void RunStop(Display* display, const Setup& setup) {
    const std::string file = setup.stopDir + "/X.BIN";
    Window window(display);
    if (!window.Start(setup.program, setup.stopDir, setup.user)) {
        std::printf("STOP: the program's window did not appear (%s)\n", window.why.c_str());
        return;
    }
    window.TypeCount(setup.stopChunks);
    const int inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ::inotify_add_watch(inotify, setup.stopDir.c_str(), IN_CLOSE_WRITE);
    std::vector<double> noMoreWriting, takenBack, returned;
    int missed = 0;
    for (int i = 0; i < 5; ++i) {
        RemoveAndSync(setup.stopDir, file);
        std::atomic<bool> done{false};
        std::atomic<long long> size{0};
        std::atomic<Clock::rep> lastWrite{0}, lastChange{0};
        // The program's writes and the file's size looked at as often as one core allows. The last write is when
        // the writing ended: the file's size cannot tell, since the program sets room aside ahead of its writes and
        // the file is longer than what was written. The size's last change is the room and the chunk sent ahead
        // being taken off the file again, once the fill has stopped and its writes are over.
        std::thread poller([&, pid = window.Pid()] {
            long long seen = 0, sent = 0;
            while (!done) {
                struct stat st {};
                const auto now = Clock::now().time_since_epoch().count();
                if (::stat(file.c_str(), &st) == 0 && st.st_size != seen) {
                    lastChange = now;
                    seen = st.st_size;
                    size = seen;
                }
                const long long bytes = BytesSentToDevices(pid);
                if (bytes > sent) {
                    lastWrite = now;
                    sent = bytes;
                }
            }
        });
        ClickUntilTheFillStarts([&] { return window.ClickFill(); }, file, std::chrono::seconds(1));
        // A fill that ends before halfway (a drive too small for it) or never gets there counts as missed.
        const auto halfwayBy = Clock::now() + std::chrono::minutes(2);
        while (size < setup.stopChunks * kChunk / 2 && Clock::now() < halfwayBy)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (size < setup.stopChunks * kChunk / 2) {
            window.ClickStop();
            done = true;
            poller.join();
            ++missed;
            continue;
        }
        Drain(inotify);
        const auto click = window.ClickStop();
        // The filler closes the file once the flush after the stop is done.
        const auto deadline = Clock::now() + std::chrono::minutes(1);
        bool closed = false;
        char buffer[4096];
        while (!closed && Clock::now() < deadline) {
            pollfd p{inotify, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) continue;
            const ssize_t n = ::read(inotify, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && std::strcmp(event->name, "X.BIN") == 0 && size > 0) closed = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        const auto closedAt = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        done = true;
        poller.join();
        if (!closed || size >= setup.stopChunks * kChunk) {
            ++missed;
            continue;
        }
        const Clock::time_point wrote{Clock::duration(lastWrite.load())}, changed{Clock::duration(lastChange.load())};
        noMoreWriting.push_back(std::max(0.0, Ms(wrote - click)));
        takenBack.push_back(std::max(0.0, Ms(changed - click)));
        returned.push_back(Ms(closedAt - click));
    }
    ::close(inotify);
    ::unlink(file.c_str());
    const Spread a = Of(noMoreWriting), b = Of(returned);
    std::printf(
        "STOP: the program's window on %s, fills of %ld chunks, clicked (XTEST) halfway, %zu of 5 fills "
        "stopped%s\n",
        setup.stopDir.c_str(), setup.stopChunks, noMoreWriting.size(), missed ? " (the rest did not)" : "");
    std::printf(
        "  STOP -> no more writing (the last write the program sent to the device): %s ms (target <= 2 ms: %s)\n",
        Show(noMoreWriting, 2).c_str(), !a.empty && a.median <= 2 ? "met" : "MISSED");
    std::printf("  STOP -> the file at its last size (the room set aside and the chunk sent ahead taken off): %s ms\n",
                Show(takenBack, 2).c_str());
    std::printf("  STOP -> the filler returned (the file closed after its flush): %s ms (target <= 5 ms: %s)\n",
                Show(returned, 2).c_str(), !b.empty && b.median <= 5 ? "met" : "MISSED");
}

// ---- The tables ----

constexpr double kOverDirectTarget = 0.95;  // ours against the O_DIRECT loop, on disks
constexpr double kCpuTarget = 0.18;         // ours, CPU seconds per GB, on disks (on a tmpfs the copy is the writing)

void PrintCase(const Column& col, const std::string& passUs) {
    const Case& c = col.c;
    const bool disk = col.cacheFigures;
    std::printf("\n%s, %ld MB (load %s at its start; A, B and C with an event pass of %s us)\n\n", c.label.c_str(),
                c.chunks, col.load.c_str(), passUs.c_str());
    std::printf(
        "| contender | MB/s until on the device | / O_DIRECT loop | CPU s per GB (user + system) | the window's thread "
        "on a CPU, per chunk, us | the file's page cache, peak MB | the file's page cache at the end, MB | the file's "
        "dirty + writeback, peak MB | another "
        "program's cached %ld MB file still cached after, %% | another reader's 4 KB direct reads, p99 ms |\n",
        kWitnessChunks);
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    const auto cacheOnly = [&](const std::vector<double>& v, int decimals) {
        return disk ? Show(v, decimals) : std::string("-");
    };
    for (int w = 0; w < kWho; ++w) {
        std::string cells[9];
        cells[0] = Show(col.mbps[w], 0);
        cells[1] = w == kDirect ? std::string("1") : Show(col.overDirect[w], 2);
        cells[2] = Show(col.cpuPerGb[w], 3);
        cells[3] = Show(col.windowThreadUs[w], 1);
        cells[4] = cacheOnly(col.peakCache[w], 1);
        cells[5] = cacheOnly(col.endCache[w], 1);
        cells[6] = cacheOnly(col.peakDirty[w], 0);
        cells[7] = cacheOnly(col.witness[w], 1);
        cells[8] = cacheOnly(col.readP99[w], 2);
        if (w == kOurs) {
            if (disk) {
                cells[1] = Judged(col.overDirect[w], 2, Of(col.overDirect[w]).median >= kOverDirectTarget);
                cells[4] = Judged(col.peakCache[w], 1, Of(col.peakCache[w]).max == 0);
                cells[5] = Judged(col.endCache[w], 1, Of(col.endCache[w]).max == 0);
                cells[6] = Judged(col.peakDirty[w], 0, Of(col.peakDirty[w]).max <= 32);
                cells[7] = Judged(col.witness[w], 1, Of(col.witness[w]).min >= 99);
                cells[8] = Judged(col.readP99[w], 2, Of(col.readP99[w]).median <= Of(col.readP99[kPlain]).median);
                cells[2] = Judged(col.cpuPerGb[w], 3, Of(col.cpuPerGb[w]).median <= kCpuTarget);
            }
        }
        std::printf("| %s |", kNames[w]);
        for (const std::string& cell : cells) std::printf(" %s |", cell.c_str());
        std::printf("\n");
    }
    std::printf(
        "| target: ours | | >= %.2f on disks | <= %.2f on disks | | 0, every round | 0, every round | <= 32, every "
        "round | "
        ">= 99, every round | <= the plain loop's |\n",
        kOverDirectTarget, kCpuTarget);

    std::printf("\n| %s, %ld MB: within a round | median [min-max] | target |\n|---|---|---|\n", c.label.c_str(),
                c.chunks);
    std::printf("| ours / dd oflag=direct | %s | > 1.00 on disks |\n",
                disk ? Judged(col.overDd, 2, Of(col.overDd).median > 1).c_str() : Show(col.overDd, 2).c_str());
    std::printf("| ours / plain loop | %s | >= 1.00, tmpfs >= 0.95 |\n",
                Judged(col.overPlain, 2, Of(col.overPlain).median >= (disk ? 1.0 : 0.95)).c_str());
    std::printf("| B / A: what sending the next chunk ahead gains | %s | |\n", Show(col.sendAheadOverOne, 2).c_str());
    std::printf("| C / B: what the two writers gain over sending ahead | %s | |\n",
                Show(col.twoWritersOverSendAhead, 2).c_str());
    std::printf("| ours: the click on Fill -> the file's first growth, ms | %s | |\n",
                Show(col.firstByteMs, 1).c_str());
    for (int w = 0; w < kWho; ++w)
        if (col.failures[w] > 0)
            std::printf("%s, %ld MB: %s did not finish in %d of the rounds, which are left out of its figures\n",
                        c.label.c_str(), c.chunks, kNames[w], col.failures[w]);
}

// Every column's ratios and CPU times in one table: which way of keeping the device busy wins, on which device, and
// at what cost.
void PrintSummary(const std::vector<Column>& cols) {
    std::printf("\n| all folders: ratios within a round, CPU |");
    for (const Column& col : cols) std::printf(" %s, %ld MB |", col.c.label.c_str(), col.c.chunks);
    std::printf("\n|---|");
    for (std::size_t i = 0; i < cols.size(); ++i) std::printf("---|");
    std::printf("\n");
    using Figures = std::vector<double>;
    const auto row = [&](const std::string& name, int decimals, const std::function<const Figures&(const Column&)>& v) {
        std::printf("| %s |", name.c_str());
        for (const Column& col : cols) std::printf(" %s |", Show(v(col), decimals).c_str());
        std::printf("\n");
    };
    for (int w = 0; w < kWho; ++w)
        if (w != kDirect)
            row(std::string(kNames[w]) + " / O_DIRECT loop", 2,
                [w](const Column& c) -> const Figures& { return c.overDirect[w]; });
    row("B / A", 2, [](const Column& c) -> const Figures& { return c.sendAheadOverOne; });
    row("C / B", 2, [](const Column& c) -> const Figures& { return c.twoWritersOverSendAhead; });
    row("ours / dd oflag=direct", 2, [](const Column& c) -> const Figures& { return c.overDd; });
    for (int w = 0; w < kWho; ++w)
        row(std::string(kNames[w]) + ", CPU s per GB", 3,
            [w](const Column& c) -> const Figures& { return c.cpuPerGb[w]; });
}

}  // namespace

int main(int argc, char** argv) {
    Setup setup;
    std::vector<Column> cols;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto more = [&](int n) { return i + n < argc; };
        if (a == "--program" && more(1)) {
            setup.program = AbsolutePath(argv[++i]);
        } else if (a == "--plain" && more(1)) {
            setup.plain = AbsolutePath(argv[++i]);
        } else if (a == "--candidates" && more(1)) {
            setup.candidates = AbsolutePath(argv[++i]);
        } else if (a == "--pass-us" && more(1)) {
            setup.passUs = argv[++i];
        } else if (a == "--fio" && more(1)) {
            setup.fio = argv[++i];
        } else if (a == "--user" && more(1)) {
            setup.user = argv[++i];
        } else if (a == "--rounds" && more(1)) {
            setup.rounds = std::atoi(argv[++i]);
        } else if (a == "--stop" && more(2)) {
            setup.stopDir = argv[++i];
            setup.stopChunks = std::atol(argv[++i]);
        } else if (a == "--case" && more(3)) {
            Column col;
            col.c.label = argv[++i];
            col.c.dir = argv[++i];
            col.c.chunks = std::atol(argv[++i]);
            cols.push_back(col);
        } else {
            std::fprintf(stderr,
                         "usage: %s --program PROGRAM --plain LOOP --candidates PROGRAM [--pass-us N] [--fio FIO] "
                         "[--user NAME] [--rounds R] [--stop DIR CHUNKS] --case LABEL DIR CHUNKS...\n",
                         argv[0]);
            return 2;
        }
    }
    if (setup.program.empty() || setup.plain.empty() || setup.candidates.empty()) return 2;
    Display* display = OpenDisplayWithXTest();
    if (display == nullptr) return 1;
    // The event pass the candidates simulate, as they will use it.
    std::string passUs = setup.passUs;
    if (passUs.empty()) {
        const std::string out = "/tmp/korrimel-pass-us-" + std::to_string(::getpid());
        if (RunChild({setup.candidates, "--print-pass-us"}, out).ok) std::ifstream(out) >> passUs;
        ::unlink(out.c_str());
    }
    std::printf("%d rounds a folder; each figure the median [min-max] of the rounds, ratios within a round%s\n",
                setup.rounds, setup.fio.empty() ? "; fio is not installed, its rows are empty" : "");
    for (Column& col : cols) {
        std::fprintf(stderr, "%s, %ld MB ...\n", col.c.label.c_str(), col.c.chunks);
        col.started = RunCase(display, setup, col);
        if (col.started) PrintCase(col, passUs);
        std::fflush(stdout);
    }
    PrintSummary(cols);
    if (!setup.stopDir.empty()) {
        std::printf("\n");
        RunStop(display, setup);
    }
    XCloseDisplay(display);
    return 0;
}
