// The shipped Windows program's fill under Wine, driven on an X server as a user drives it (XTEST clicks and keys),
// against the plain Win32 loop a user would write (korrimel_write_loop.exe: WriteFile, FlushFileBuffers) in the same
// prefix, on the same folders: speed until the data is on the device, and the CPU time of each, with the Wine
// server's beside it (under Wine every look at the message queue and many file calls are a round trip to that
// server). Every figure is the median of rounds with its minimum and maximum; the two take turns, the order
// changing every round, and ratios are taken within a round.
//
// Where the controls are is asked of the window itself (korrimel_wine_controls.exe, run in the same prefix): without
// a window manager Wine draws the frame inside the X window, and only the window knows where its client area lies.
//
// Usage: korrimel_wine_window_fill_bench --program KORRIMEL.EXE --controls CONTROLS.EXE --loop LOOP.EXE
//        [--wine WINE] [--rounds R] [--target-ratio X] CASE...
//   CASE: --case LABEL DIR LETTER CHUNKS   DIR is the drive LETTER: of the prefix (a link in its dosdevices); the
//                                          program, started in DIR, fills LETTER:\X.BIN, and so does the loop
// Needs DISPLAY (an X server with XTEST and no window manager) and WINEPREFIX.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fill_bench_support.h"

namespace {

using namespace bench;

const char* const kTitle = "Test Korrimel V0.4 (Ardeno 12/2002)";

// A program's path, looked up in PATH when `name` has no slash.
std::string Which(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (::access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    return name;
}

struct Setup {
    std::string program, controls, loop, wine = "wine";
    int rounds = 5;
    double targetRatio = 0.9;
};

// What the window says of itself (wine_controls.cpp): points from its top-left corner.
struct Controls {
    int width = 0, height = 0, fillX = 0, fillY = 0, stopX = 0, stopY = 0, countX = 0, countY = 0;
    std::string value, file;
};

// The Wine server of the prefix: the process named wineserver whose working folder is the prefix's server folder
// (/tmp/.wine-UID/server-DEV-INODE, from the prefix folder's device and inode). 0 while none runs.
pid_t WineServer() {
    const char* prefix = std::getenv("WINEPREFIX");
    struct stat st {};
    if (prefix == nullptr || ::stat(prefix, &st) != 0) return 0;
    char folder[128];
    std::snprintf(folder, sizeof folder, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return 0;
    pid_t found = 0;
    while (const dirent* entry = ::readdir(proc)) {
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
        const std::string at = std::string("/proc/") + entry->d_name;
        std::string comm;
        std::getline(std::ifstream(at + "/comm"), comm);
        if (comm.rfind("wineserver", 0) != 0) continue;
        char cwd[4096];
        const ssize_t n = ::readlink((at + "/cwd").c_str(), cwd, sizeof cwd - 1);
        if (n <= 0) continue;
        cwd[n] = '\0';
        const char* base = std::strrchr(cwd, '/');
        if (base != nullptr && std::strcmp(base + 1, folder) == 0) found = std::atoi(entry->d_name);
    }
    ::closedir(proc);
    return found;
}

class WineWindow {
public:
    WineWindow(Display* display, const Setup& setup) : display_(display), x_(display), setup_(setup) {}
    ~WineWindow() { End(); }

    std::string why = "no window of it came up in 60 s";

    // Starts the program in `dir`: its drive, and so its dummy file, is the folder's drive.
    bool Start(const std::string& dir) {
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(dir.c_str()) != 0) ::_exit(127);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(setup_.wine.c_str(), setup_.wine.c_str(), setup_.program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid_ < 0) return false;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                why = "it ended at once";
                return false;
            }
            ::Window window = 0;
            if (x_.FindTopLevel(kTitle, window, left_, top_) && Ask()) {
                XWindowAttributes attributes;
                XGetWindowAttributes(display_, window, &attributes);
                if (attributes.width != controls.width || attributes.height != controls.height) {
                    why = "its X window is " + std::to_string(attributes.width) + "x" +
                          std::to_string(attributes.height) + ", the window says " + std::to_string(controls.width) +
                          "x" + std::to_string(controls.height) + " (a window manager or a virtual desktop?)";
                    return false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(500));  // its first frames painted
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }
    void End() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // Asks the window where its controls are; false, with the reason in `why`, when it cannot tell.
    bool Ask() {
        const std::string out = "/tmp/korrimel-wine-controls-" + std::to_string(::getpid());
        const Child asked = RunChild({setup_.wine, setup_.controls, kTitle}, out);
        std::ifstream in(out);
        std::string key;
        Controls c;
        int seen = 0;
        while (in >> key) {
            if (key == "window" && in >> c.width >> c.height) ++seen;
            if (key == "fill" && in >> c.fillX >> c.fillY) ++seen;
            if (key == "stop" && in >> c.stopX >> c.stopY) ++seen;
            if (key == "count" && in >> c.countX >> c.countY) ++seen;
            if (key == "value" && std::getline(in >> std::ws, c.value)) ++seen;
            if (key == "file" && std::getline(in >> std::ws, c.file)) ++seen;
        }
        ::unlink(out.c_str());
        // A Windows program's lines end in CR LF.
        for (std::string* text : {&c.value, &c.file})
            if (!text->empty() && text->back() == '\r') text->pop_back();
        if (!asked.ok || seen != 6) {
            why = "the window did not say where its controls are";
            return false;
        }
        controls = c;
        return true;
    }

    // The MByte box: clicked, emptied and typed into as a user does, then read back.
    bool TypeCount(long count) {
        x_.Click(left_ + controls.countX, top_ + controls.countY);
        x_.Key(XK_End);
        for (int i = 0; i < 12; ++i) x_.Key(XK_BackSpace);
        x_.TypeDigits(count);
        XSync(display_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return Ask() && controls.value == std::to_string(count);
    }
    Clock::time_point ClickFill() { return x_.Click(left_ + controls.fillX, top_ + controls.fillY); }
    pid_t Pid() const { return pid_; }

    Controls controls;

private:
    Display* display_;
    XDriver x_;
    const Setup& setup_;
    pid_t pid_ = -1;
    int left_ = 0, top_ = 0;
};

struct Case {
    std::string label, dir, letter;
    long chunks = 0;
};

struct Run {
    double seconds = -1, cpuSeconds = -1, serverCpuSeconds = -1, windowThreadSeconds = -1;
};

struct Column {
    Case c;
    std::string load;
    std::vector<double> ours, loop, ratio, oursCpu, loopCpu, oursServer, loopServer, windowThreadUs;
    int failures = 0;
    std::string why;
};

double CpuOrNothing(pid_t pid) { return pid > 0 ? ProcessCpuSeconds(pid) : -1; }

Run OurFill(WineWindow& window, const Case& c, int inotify) {
    Run run;
    const std::string file = c.dir + "/X.BIN";
    RemoveAndSync(c.dir, file);
    Drain(inotify);
    const pid_t pid = window.Pid(), server = WineServer();
    const double cpu0 = ProcessCpuSeconds(pid), server0 = CpuOrNothing(server), thread0 = ThreadCpuSeconds(pid, pid);
    const auto start = ClickUntilTheFillStarts([&] { return window.ClickFill(); }, file, std::chrono::seconds(2));
    if (!WaitForClose(inotify, file, c.chunks * kChunk)) return run;
    run.seconds = Ms(Clock::now() - start) / 1000;
    const double cpu1 = ProcessCpuSeconds(pid), server1 = CpuOrNothing(server), thread1 = ThreadCpuSeconds(pid, pid);
    if (cpu0 >= 0 && cpu1 >= 0) run.cpuSeconds = cpu1 - cpu0;
    if (server0 >= 0 && server1 >= 0) run.serverCpuSeconds = server1 - server0;
    if (thread0 >= 0 && thread1 >= 0) run.windowThreadSeconds = thread1 - thread0;
    return run;
}

// The loop's own time from its open to its close, and its own CPU time meanwhile (starting Wine's process takes
// a tenth of a second of CPU or more, which a fill of the window, long running, does not pay).
Run LoopFill(const Setup& setup, const Case& c) {
    Run run;
    const std::string file = c.dir + "/X.BIN", result = c.dir + "/.loop-time";
    RemoveAndSync(c.dir, file);
    const pid_t server = WineServer();
    const double server0 = CpuOrNothing(server);
    const Child loop =
        RunChild({setup.wine, setup.loop, c.letter + ":\\X.BIN", std::to_string(c.chunks), c.letter + ":\\.loop-time"});
    const double server1 = CpuOrNothing(server);
    struct stat st {};
    if (loop.ok && ::stat(file.c_str(), &st) == 0 && st.st_size == c.chunks * kChunk) {
        std::ifstream in(result);
        in >> run.seconds >> run.cpuSeconds;
        if (server0 >= 0 && server1 >= 0) run.serverCpuSeconds = server1 - server0;
    }
    ::unlink(result.c_str());
    return run;
}

void RunCase(Display* display, const Setup& setup, Column& col) {
    const Case& c = col.c;
    col.load = Load();
    WineWindow window(display, setup);
    if (!window.Start(c.dir)) {
        col.why = "the program's window did not come up: " + window.why;
        return;
    }
    std::string expected = c.letter + ":\\X.BIN";
    const auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return std::tolower(ch); });
        return s;
    };
    if (lower(window.controls.file) != lower(expected)) {
        col.why = "the program would fill " + window.controls.file + ", not " + expected;
        return;
    }
    if (!window.TypeCount(c.chunks)) {
        col.why = "the MByte box holds '" + window.controls.value + "' after typing " + std::to_string(c.chunks);
        return;
    }
    const int inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ::inotify_add_watch(inotify, c.dir.c_str(), IN_CLOSE_WRITE);
    // An untimed fill first: the first run after the memory lay idle pays for pages the system has to prepare
    // afresh (on a virtual machine that gives freed memory back to its host, 3 to 7 times the time of the run
    // after it), which would count against whichever contender came first.
    LoopFill(setup, c);
    const double gb = static_cast<double>(c.chunks) / 1024;
    for (int round = 0; round < setup.rounds; ++round) {
        Run ours, loop;
        for (int k = 0; k < 2; ++k) {
            if ((k + round) % 2 == 0)
                ours = OurFill(window, c, inotify);
            else
                loop = LoopFill(setup, c);
        }
        if (ours.seconds <= 0 || loop.seconds <= 0) {
            ++col.failures;
            std::fprintf(stderr, "%s, %ld MB, round %d: %s did not finish\n", c.label.c_str(), c.chunks, round + 1,
                         ours.seconds <= 0 ? "ours" : "the loop");
            continue;
        }
        col.ours.push_back(static_cast<double>(c.chunks) / ours.seconds);
        col.loop.push_back(static_cast<double>(c.chunks) / loop.seconds);
        col.ratio.push_back(loop.seconds / ours.seconds);
        if (ours.cpuSeconds >= 0) col.oursCpu.push_back(ours.cpuSeconds / gb);
        if (loop.cpuSeconds >= 0) col.loopCpu.push_back(loop.cpuSeconds / gb);
        if (ours.serverCpuSeconds >= 0) col.oursServer.push_back(ours.serverCpuSeconds / gb);
        if (loop.serverCpuSeconds >= 0) col.loopServer.push_back(loop.serverCpuSeconds / gb);
        if (ours.windowThreadSeconds >= 0)
            col.windowThreadUs.push_back(ours.windowThreadSeconds * 1e6 / static_cast<double>(c.chunks));
    }
    ::close(inotify);
    ::unlink((c.dir + "/X.BIN").c_str());
}

void PrintTable(const std::vector<Column>& cols, const Setup& setup) {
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
    char ratioTarget[32];
    std::snprintf(ratioTarget, sizeof ratioTarget, ">= %.2f", setup.targetRatio);
    row(
        "load (1, 5, 15 min) at the column's start", [](const Column& c) { return c.load; }, "");
    row(
        "ours (korrimel.exe's window), MB/s until on the device", [](const Column& c) { return Show(c.ours, 0); }, "");
    row(
        "plain Win32 loop (WriteFile, FlushFileBuffers), MB/s", [](const Column& c) { return Show(c.loop, 0); }, "");
    row(
        "ours / plain Win32 loop",
        [&](const Column& c) { return Judged(c.ratio, 2, Of(c.ratio).median >= setup.targetRatio); }, ratioTarget);
    row(
        "ours, CPU s per GB (the program's process, user + system)", [](const Column& c) { return Show(c.oursCpu, 3); },
        "");
    row(
        "plain Win32 loop, CPU s per GB (its process from its open to its close)",
        [](const Column& c) { return Show(c.loopCpu, 3); }, "");
    row(
        "the Wine server's CPU s per GB during ours", [](const Column& c) { return Show(c.oursServer, 3); }, "");
    row(
        "the Wine server's CPU s per GB during the loop", [](const Column& c) { return Show(c.loopServer, 3); }, "");
    row(
        "ours: the window's thread on a CPU, per chunk, us", [](const Column& c) { return Show(c.windowThreadUs, 1); },
        "");
    for (const Column& col : cols) {
        if (!col.why.empty()) std::printf("%s: %s\n", col.c.label.c_str(), col.why.c_str());
        if (col.failures > 0)
            std::printf("%s, %ld MB: %d of the rounds failed (a contender did not finish) and are left out\n",
                        col.c.label.c_str(), col.c.chunks, col.failures);
    }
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
        } else if (a == "--controls" && more(1)) {
            setup.controls = AbsolutePath(argv[++i]);
        } else if (a == "--loop" && more(1)) {
            setup.loop = AbsolutePath(argv[++i]);
        } else if (a == "--wine" && more(1)) {
            setup.wine = argv[++i];
        } else if (a == "--rounds" && more(1)) {
            setup.rounds = std::atoi(argv[++i]);
        } else if (a == "--target-ratio" && more(1)) {
            setup.targetRatio = std::atof(argv[++i]);
        } else if (a == "--case" && more(4)) {
            Column col;
            col.c.label = argv[++i];
            col.c.dir = argv[++i];
            col.c.letter = argv[++i];
            col.c.chunks = std::atol(argv[++i]);
            cols.push_back(col);
        } else {
            std::fprintf(stderr,
                         "usage: %s --program KORRIMEL.EXE --controls CONTROLS.EXE --loop LOOP.EXE [--wine WINE] "
                         "[--rounds R] [--target-ratio X] --case LABEL DIR LETTER CHUNKS...\n",
                         argv[0]);
            return 2;
        }
    }
    if (setup.program.empty() || setup.controls.empty() || setup.loop.empty() || cols.empty()) return 2;
    setup.wine = Which(setup.wine);
    Display* display = OpenDisplayWithXTest();
    if (display == nullptr) return 1;
    std::printf("%d rounds a folder; each figure the median [min-max] of the rounds, ratios within a round\n",
                setup.rounds);
    for (Column& col : cols) {
        std::fprintf(stderr, "%s, %ld MB ...\n", col.c.label.c_str(), col.c.chunks);
        RunCase(display, setup, col);
    }
    PrintTable(cols, setup);
    XCloseDisplay(display);
    return 0;
}
