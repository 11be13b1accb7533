// What the fill benchmarks share on Linux: spreads of rounds, the machine's load, clicks and keys through the X
// server's XTEST extension, the close of the filled file seen through inotify, and the CPU time of the contenders.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;
constexpr long kChunk = 1048576;
constexpr double kMB = 1048576.0;

double Ms(Clock::duration d);

// ---- Spreads of rounds ----

struct Spread {
    double median = 0, min = 0, max = 0;
    bool empty = true;
};
Spread Of(std::vector<double> v);
// "median [min-max]", or "-" for no rounds.
std::string Show(const std::vector<double>& v, int decimals);
const char* Verdict(bool met);
// Show with its verdict, or "-" for no rounds.
std::string Judged(const std::vector<double>& v, int decimals, bool met);
double P99(std::vector<double> v);
// The load average over 1, 5 and 15 minutes.
std::string Load();

// ---- A window on the X server, driven through XTEST ----

// The X server of DISPLAY, or nullptr (with a line on standard error) when there is none or it lacks XTEST.
Display* OpenDisplayWithXTest();

class XDriver {
public:
    explicit XDriver(Display* display) : display_(display) {}
    // The viewable top-level window whose title starts with `title` (without a window manager the program's top
    // level is a child of the root): its X id and its place on the screen. False while there is none.
    bool FindTopLevel(const std::string& title, ::Window& window, int& x, int& y) const;
    // Returns once the server has the click: the time the user's release would reach it.
    Clock::time_point Click(int x, int y);
    void Key(unsigned long keysym, bool withControl = false);
    void TypeDigits(long value);

private:
    Display* display_;
};

// ---- The filled file ----

// Waits (up to two minutes) for a writer to close X.BIN in the folder watched by `inotify` (IN_CLOSE_WRITE) with the
// file at `path` then `size` bytes long; false when that did not happen.
bool WaitForClose(int inotify, const std::string& path, long long size);
// Drops the events already queued: the closes of earlier files and of the empty file the program creates first.
void Drain(int inotify);
// Clicks Fill (`click` returns the time the server had the click) until a click starts the fill, seen as `file`
// appearing within `within` of it, and returns that click's time. On a busy machine the window may still be ending
// the fill before, its Fill button not yet enabled again: such a click does nothing, and another follows.
Clock::time_point ClickUntilTheFillStarts(const std::function<Clock::time_point()>& click, const std::string& file,
                                          Clock::duration within);
// Before each run: the previous run's file gone and the folder's filesystem written out.
void RemoveAndSync(const std::string& dir, const std::string& file);

// ---- Child programs and their CPU time ----

// The path made absolute (the programs start in the folders they fill), or as it is when it does not exist.
std::string AbsolutePath(const char* path);

struct Child {
    bool ok = false;         // it ran and ended with status 0
    double wallSeconds = 0;  // from its start to its end, as the benchmark saw them
    double cpuSeconds = 0;   // user + system, its own threads' and its waited-for children's (wait4)
};
// Runs `args` (args[0] a path) with standard output to `out` ("" for /dev/null) and waits for it.
Child RunChild(const std::vector<std::string>& args, const std::string& out = "");
// User + system seconds of a running process, all its threads together, ended ones included (/proc/PID/stat); -1
// when it cannot be read. Counted in the system's clock ticks (10 ms on most systems).
double ProcessCpuSeconds(pid_t pid);
// Seconds that one thread of a running process has spent on a CPU (/proc/PID/task/TID/schedstat, in ns); -1 when it
// cannot be read.
double ThreadCpuSeconds(pid_t pid, pid_t tid);
// Bytes that the process has sent to storage devices so far (its threads' included), or -1: /proc's count, which a
// direct write adds to when it goes to the device.
long long BytesSentToDevices(pid_t pid);

}  // namespace bench
