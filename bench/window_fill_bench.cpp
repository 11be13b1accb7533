// The shipped program's fill, driven on an X server as a user drives it (XTEST clicks and keys), against the plain
// loops a user would write: speed until the file is on the device, the file's share of the page cache, another
// program's cached file and another reader's latency meanwhile, and STOP. Every figure is the median of rounds with
// its minimum and maximum; the contenders take turns in an order that rotates from round to round, and ratios are
// taken within a round.
//
// Usage: korrimel_window_fill_bench --program PROGRAM --plain LOOP [--user NAME] [--rounds R] [--stop DIR CHUNKS]
//        CASE...
//   CASE: --case LABEL DIR CHUNKS   a folder that is a filesystem's mount point, or a folder of the root filesystem
//                                   that NAME may write and the root folder not (the program, started there with it
//                                   as its home, fills DIR/X.BIN); the page-cache figures are left out on a tmpfs
//   --stop DIR CHUNKS               STOP clicked halfway through fills of CHUNKS in DIR, five times
// Needs DISPLAY, an X server with XTEST and no window manager (the window then lies where its layout puts it), and
// Linux 6.5 or later for the page-cache figures (cachestat).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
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
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr long kChunk = 1048576;
constexpr double kMB = 1048576.0;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// ---- Spreads ----

struct Spread {
    double median = 0, min = 0, max = 0;
    bool empty = true;
};

Spread Of(std::vector<double> v) {
    Spread s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    s.median = n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    s.min = v.front();
    s.max = v.back();
    s.empty = false;
    return s;
}

std::string Show(const std::vector<double>& v, int decimals) {
    const Spread s = Of(v);
    if (s.empty) return "-";
    char text[96];
    std::snprintf(text, sizeof text, "%.*f [%.*f-%.*f]", decimals, s.median, decimals, s.min, decimals, s.max);
    return text;
}

std::string Load() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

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

double P99(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

// ---- The window, driven through XTEST ----

class Window {
public:
    explicit Window(Display* display) : display_(display) {}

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
            if (Find()) {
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
        Click(528 + 36, 16 + 11);
        Key(XK_a, true);
        for (const char c : std::to_string(count)) Key(XK_0 + (c - '0'), false);
        XSync(display_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    Clock::time_point ClickFill() { return Click(352 + 64, 16 + 12); }
    Clock::time_point ClickStop() { return Click(616 + 37, 16 + 12); }

private:
    bool Find() {
        ::Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display_, root, &root, &parent, &children, &count) == 0) return false;
        bool found = false;
        for (unsigned i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            if (XFetchName(display_, children[i], &name) != 0 && name != nullptr) {
                found = std::strncmp(name, "Test Korrimel", 13) == 0;
                XFree(name);
            }
            XWindowAttributes attributes;
            if (found && XGetWindowAttributes(display_, children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable) {
                x_ = attributes.x;
                y_ = attributes.y;
            } else {
                found = false;
            }
        }
        if (children != nullptr) XFree(children);
        return found;
    }
    // Returns once the server has the click: the time the user's release would reach it.
    Clock::time_point Click(int x, int y) {
        XTestFakeMotionEvent(display_, -1, x_ + x, y_ + y, 0);
        XTestFakeButtonEvent(display_, 1, True, 0);
        XSync(display_, False);
        XTestFakeButtonEvent(display_, 1, False, 0);
        XSync(display_, False);
        return Clock::now();
    }
    void Key(KeySym key, bool withControl) {
        const KeyCode control = XKeysymToKeycode(display_, XK_Control_L);
        const KeyCode code = XKeysymToKeycode(display_, key);
        if (withControl) XTestFakeKeyEvent(display_, control, True, 0);
        XTestFakeKeyEvent(display_, code, True, 0);
        XTestFakeKeyEvent(display_, code, False, 0);
        if (withControl) XTestFakeKeyEvent(display_, control, False, 0);
        XSync(display_, False);
    }

    Display* display_;
    pid_t pid_ = -1;
    int x_ = 0, y_ = 0;

public:
    pid_t Pid() const { return pid_; }
};

// Bytes that the process has sent to storage devices so far (its threads' included), or -1: /proc's count, which
// a direct write adds to when it goes to the device.
long long BytesSentToDevices(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/io", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[512];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return -1;
    text[n] = '\0';
    const char* at = std::strstr(text, "\nwrite_bytes: ");
    return at == nullptr ? -1 : std::atoll(at + std::strlen("\nwrite_bytes: "));
}

// Waits (up to two minutes) for a writer to close `name` in the folder watched by `inotify` at `size` bytes; false
// when it did not.
bool WaitForClose(int inotify, const std::string& path, long long size) {
    const auto deadline = Clock::now() + std::chrono::minutes(2);
    char buffer[4096];
    while (Clock::now() < deadline) {
        pollfd p{inotify, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) continue;
        const ssize_t n = ::read(inotify, buffer, sizeof buffer);
        bool closed = false;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && std::strcmp(event->name, "X.BIN") == 0) closed = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        struct stat st {};
        if (closed && ::stat(path.c_str(), &st) == 0 && st.st_size == size) return true;
    }
    return false;
}

// Drops the events already queued: the closes of earlier files and of the empty file the program creates first.
void Drain(int inotify) {
    char buffer[4096];
    while (::read(inotify, buffer, sizeof buffer) > 0) {
    }
}

// Clicks Fill and returns the time of the click that started the fill (the file appeared within a second of it).
// On a busy machine the program may still be ending the fill before, its Fill button not yet enabled again: such a
// click does nothing, and another follows.
Clock::time_point ClickFillUntilItStarts(Window& window, const std::string& file) {
    for (;;) {
        const auto click = window.ClickFill();
        struct stat st {};
        while (Clock::now() - click < std::chrono::seconds(1))
            if (::stat(file.c_str(), &st) == 0) return click;
    }
}

// ---- The contenders ----

enum Who { kOurs, kPlain, kDirect, kWho };
const char* const kNames[kWho] = {"ours (the program's window)", "plain loop", "plain O_DIRECT loop"};

struct Run {
    double seconds = -1;
    double firstByteMs = -1;  // ours: from the click on Fill to the file's first growth
    double peakCacheMb = -1, endCacheMb = -1, peakDirtyMb = -1, witnessCached = -1, readP99 = -1;
};

struct Case {
    std::string label, dir;
    long chunks = 0;
};

struct Setup {
    std::string program, plain;
    std::string user;  // who runs the program, where not the benchmark's own user
    int rounds = 5;
    std::string stopDir;
    long stopChunks = 0;
};

// Before each run: the previous run's file gone and its filesystem written out, and the other program's file read
// into the cache. Nothing else of the machine's cache is touched.
void StartClean(const Case& c, bool cacheFigures) {
    const std::string file = c.dir + "/X.BIN";
    ::unlink(file.c_str());
    const int fd = ::open(c.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
    if (cacheFigures) ReadWhole(c.dir + "/witness.dat");
}

Run RunOne(Who who, const Case& c, const Setup& setup, Window& window, int inotify, bool cacheFigures) {
    Run run;
    const std::string file = c.dir + "/X.BIN";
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
        const auto start = ClickFillUntilItStarts(window, file);
        if (WaitForClose(inotify, file, c.chunks * kChunk)) run.seconds = Ms(Clock::now() - start) / 1000;
        ended = true;
        poller.join();
        run.firstByteMs = Ms(Clock::time_point(Clock::duration(grew.load())) - start);
    } else {
        const std::string result = c.dir + "/.loop-time";
        std::vector<std::string> args = {setup.plain, file, std::to_string(c.chunks), result};
        if (who == kDirect) args.push_back("direct");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            std::ifstream(result) >> run.seconds;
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
    std::vector<double> firstByteMs, mbps[kWho], overPlain, overDirect, peakCache[kWho], endCache[kWho],
        peakDirty[kWho], witness[kWho], readP99[kWho];
    int failures = 0;
};

bool RunCase(Display* display, const Setup& setup, Column& col) {
    const Case& c = col.c;
    col.cacheFigures = !InMemory(c.dir);
    col.load = Load();
    if (col.cacheFigures &&
        (!MakeFile(c.dir + "/witness.dat", 64 * kChunk) || !MakeFile(c.dir + "/reader.dat", 64 * kChunk)))
        return false;
    Window window(display);
    if (!window.Start(setup.program, c.dir, setup.user)) {
        std::fprintf(stderr, "%s: the program's window did not appear (%s)\n", c.label.c_str(), window.why.c_str());
        return false;
    }
    window.TypeCount(c.chunks);
    const int inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ::inotify_add_watch(inotify, c.dir.c_str(), IN_CLOSE_WRITE);
    for (int round = 0; round < setup.rounds; ++round) {
        Run runs[kWho];
        for (int k = 0; k < kWho; ++k) {
            // Rotating, and backwards every other round.
            const int step = round % 2 == 0 ? k : kWho - 1 - k;
            const Who who = static_cast<Who>((step + round) % kWho);
            runs[who] = RunOne(who, c, setup, window, inotify, col.cacheFigures);
        }
        bool ok = true;
        for (int w = 0; w < kWho; ++w) ok = ok && runs[w].seconds > 0;
        if (!ok) {
            ++col.failures;
            for (int w = 0; w < kWho; ++w)
                if (runs[w].seconds <= 0)
                    std::fprintf(stderr, "%s, %ld MB, round %d: %s did not finish\n", c.label.c_str(), c.chunks,
                                 round + 1, kNames[w]);
            continue;
        }
        for (int w = 0; w < kWho; ++w) {
            col.mbps[w].push_back(static_cast<double>(c.chunks) / runs[w].seconds);
            if (!col.cacheFigures) continue;
            col.peakCache[w].push_back(runs[w].peakCacheMb);
            col.endCache[w].push_back(runs[w].endCacheMb);
            col.peakDirty[w].push_back(runs[w].peakDirtyMb);
            col.witness[w].push_back(runs[w].witnessCached);
            col.readP99[w].push_back(runs[w].readP99);
        }
        col.firstByteMs.push_back(runs[kOurs].firstByteMs);
        col.overPlain.push_back(runs[kPlain].seconds / runs[kOurs].seconds);
        col.overDirect.push_back(runs[kDirect].seconds / runs[kOurs].seconds);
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
        ::unlink(file.c_str());
        const int dirFd = ::open(setup.stopDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::syncfs(dirFd);
        ::close(dirFd);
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
        ClickFillUntilItStarts(window, file);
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
    std::printf("  STOP -> no more writing (the last write the program sent to the device): %s ms (target <= 2 ms: %s)\n",
                Show(noMoreWriting, 2).c_str(), !a.empty && a.median <= 2 ? "met" : "MISSED");
    std::printf("  STOP -> the file at its last size (the room set aside and the chunk sent ahead taken off): %s ms\n",
                Show(takenBack, 2).c_str());
    std::printf("  STOP -> the filler returned (the file closed after its flush): %s ms (target <= 5 ms: %s)\n",
                Show(returned, 2).c_str(), !b.empty && b.median <= 5 ? "met" : "MISSED");
}

// ---- The table ----

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

void PrintTable(const std::vector<Column>& cols) {
    std::printf("\n| figure |");
    for (const Column& col : cols) std::printf(" %s, %ld MB |", col.c.label.c_str(), col.c.chunks);
    std::printf(" target |\n|---|");
    for (std::size_t i = 0; i < cols.size(); ++i) std::printf("---|");
    std::printf("---|\n");
    const auto row = [&](const std::string& name, const std::function<std::string(const Column&)>& cell,
                         const std::string& target) {
        std::printf("| %s |", name.c_str());
        for (const Column& col : cols) std::printf(" %s |", cell(col).c_str());
        std::printf(" %s |\n", target.c_str());
    };
    const auto cacheOnly = [](const Column& col, const std::vector<double>& v, int decimals) {
        return col.cacheFigures ? Show(v, decimals) : std::string("-");
    };
    // A cell with its verdict: the median against the target.
    const auto judged = [](const std::vector<double>& v, int decimals, bool met) {
        return v.empty() ? std::string("-") : Show(v, decimals) + " " + Verdict(met);
    };
    row(
        "load (1, 5, 15 min) at the column's start", [](const Column& c) { return c.load; }, "");
    for (int w = 0; w < kWho; ++w)
        row(
            std::string(kNames[w]) + ", MB/s until on the device", [w](const Column& c) { return Show(c.mbps[w], 0); },
            "");
    row(
        "ours: the click on Fill -> the file's first growth, ms",
        [](const Column& c) { return Show(c.firstByteMs, 1); }, "");
    row(
        "ours / plain loop",
        [&](const Column& c) {
            const double target = c.cacheFigures ? 1.0 : 0.95;
            return judged(c.overPlain, 2, Of(c.overPlain).median >= target);
        },
        ">= 1.00, tmpfs >= 0.95");
    row(
        "ours / plain O_DIRECT loop",
        [&](const Column& c) {
            return c.cacheFigures ? judged(c.overDirect, 2, Of(c.overDirect).median >= 0.9) : std::string("-");
        },
        ">= 0.90 on disks");
    for (int w = 0; w < kWho; ++w)
        row(
            std::string("the file's page cache, peak MB: ") + kNames[w],
            [&, w](const Column& c) {
                return w == kOurs && c.cacheFigures ? judged(c.peakCache[w], 0, Of(c.peakCache[w]).max <= 32)
                                                    : cacheOnly(c, c.peakCache[w], 0);
            },
            w == kOurs ? "ours <= 32, every round" : "");
    row(
        "the file's page cache at the end, MB: ours",
        [&](const Column& c) {
            return c.cacheFigures ? judged(c.endCache[kOurs], 1, Of(c.endCache[kOurs]).max <= 32) : std::string("-");
        },
        "<= 32, every round");
    for (int w = 0; w < kWho; ++w)
        row(
            std::string("the file's dirty + writeback, peak MB: ") + kNames[w],
            [&, w](const Column& c) {
                return w == kOurs && c.cacheFigures ? judged(c.peakDirty[w], 0, Of(c.peakDirty[w]).max <= 32)
                                                    : cacheOnly(c, c.peakDirty[w], 0);
            },
            w == kOurs ? "ours <= 32, every round" : "");
    for (int w = 0; w < kWho; ++w)
        row(
            std::string("another program's cached 64 MB file still cached after, %: ") + kNames[w],
            [&, w](const Column& c) {
                return w == kOurs && c.cacheFigures ? judged(c.witness[w], 1, Of(c.witness[w]).min >= 99)
                                                    : cacheOnly(c, c.witness[w], 1);
            },
            w == kOurs ? "ours >= 99, every round" : "");
    for (int w = 0; w < kWho; ++w)
        row(
            std::string("another reader's 4 KB direct reads, p99 ms: ") + kNames[w],
            [&, w](const Column& c) {
                if (w != kOurs || !c.cacheFigures) return cacheOnly(c, c.readP99[w], 2);
                return judged(c.readP99[w], 2, Of(c.readP99[w]).median <= Of(c.readP99[kPlain]).median);
            },
            w == kOurs ? "ours <= the plain loop's" : "");
    for (const Column& col : cols)
        if (col.failures > 0)
            std::printf("%s, %ld MB: %d of the rounds failed (a contender did not finish) and are left out\n",
                        col.c.label.c_str(), col.c.chunks, col.failures);
}

}  // namespace

int main(int argc, char** argv) {
    Setup setup;
    std::vector<Column> cols;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto more = [&](int n) { return i + n < argc; };
        // Absolute: the program starts in the folder it fills.
        const auto absolute = [](const char* path) {
            char* real = ::realpath(path, nullptr);
            const std::string name = real != nullptr ? real : path;
            std::free(real);
            return name;
        };
        if (a == "--program" && more(1)) {
            setup.program = absolute(argv[++i]);
        } else if (a == "--plain" && more(1)) {
            setup.plain = absolute(argv[++i]);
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
                         "usage: %s --program PROGRAM --plain LOOP [--user NAME] [--rounds R] [--stop DIR CHUNKS] "
                         "--case LABEL DIR CHUNKS...\n",
                         argv[0]);
            return 2;
        }
    }
    Display* display = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (display == nullptr || !XTestQueryExtension(display, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "no X server with XTEST\n");
        return 1;
    }
    std::printf("%d rounds a column; each figure the median [min-max] of the rounds, ratios within a round\n",
                setup.rounds);
    for (Column& col : cols) {
        std::fprintf(stderr, "%s, %ld MB ...\n", col.c.label.c_str(), col.c.chunks);
        if (!RunCase(display, setup, col)) ++col.failures;
    }
    PrintTable(cols);
    if (!setup.stopDir.empty()) {
        std::printf("\n");
        RunStop(display, setup);
    }
    XCloseDisplay(display);
    return 0;
}
