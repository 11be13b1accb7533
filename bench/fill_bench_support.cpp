// What the fill benchmarks share on Linux (fill_bench_support.h).
#include "fill_bench_support.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace bench {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes its own copy, so the sort leaves the caller's rounds in the order they were run.
Spread Of(std::vector<double> v) {
    Spread s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    // With an even count the two middle values are averaged: 1, 2, 3, 10 gives (v[1] + v[2]) / 2 =
    // 2.5. With three values it is simply v[1].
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

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

// The caller decides `met`; with no rounds it is ignored, so an empty set shows neither verdict.
std::string Judged(const std::vector<double>& v, int decimals, bool met) {
    return v.empty() ? std::string("-") : Show(v, decimals) + " " + Verdict(met);
}

double P99(std::vector<double> v) {
    // Times are not negative, so -1 stands apart from a measured result.
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    // The index rounds down: 1000 values give v[990], while 100 or fewer give the last one, the
    // maximum.
    return v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

std::string Load() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// ---- XTEST ----

Display* OpenDisplayWithXTest() {
    Display* display = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (display != nullptr && XTestQueryExtension(display, &event, &error, &major, &minor)) return display;
    // Reached with an open display only when XTEST is missing; closing it here leaves the caller
    // nothing to release.
    if (display != nullptr) XCloseDisplay(display);
    std::fprintf(stderr, "no X server with XTEST\n");
    return nullptr;
}

// Writes `window`, `x` and `y` only on a full match, so after false they still hold what the
// caller put there.
bool XDriver::FindTopLevel(const std::string& title, ::Window& window, int& x, int& y) const {
    ::Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, root, &root, &parent, &children, &count) == 0) return false;
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display_, children[i], &name) != 0 && name != nullptr) {
            // Compares only the length of `title`, so a window whose name goes on after it matches
            // too.
            found = std::strncmp(name, title.c_str(), title.size()) == 0;
            XFree(name);
        }
        XWindowAttributes attributes;
        // A matching title is not enough: a window that is not mapped yet resets `found`, and the
        // search goes on to the next child.
        if (found && XGetWindowAttributes(display_, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable) {
            window = children[i];
            // Attributes are relative to the parent, which is the root here, so they serve as
            // screen coordinates for Click.
            x = attributes.x;
            y = attributes.y;
        } else {
            found = false;
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

Clock::time_point XDriver::Click(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, 0);
    XTestFakeButtonEvent(display_, 1, True, 0);
    // Waits until the server has processed the press before the release is sent; the second XSync
    // does the same for the release, so the time returned is taken after both.
    XSync(display_, False);
    XTestFakeButtonEvent(display_, 1, False, 0);
    XSync(display_, False);
    return Clock::now();
}

void XDriver::Key(unsigned long keysym, bool withControl) {
    const KeyCode control = XKeysymToKeycode(display_, XK_Control_L);
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    // Control goes down before the key and up after it, so both of the key's events carry the
    // modifier.
    if (withControl) XTestFakeKeyEvent(display_, control, True, 0);
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    if (withControl) XTestFakeKeyEvent(display_, control, False, 0);
    XSync(display_, False);
}

void XDriver::TypeDigits(long value) {
    // The digit keysyms are consecutive: 407 sends XK_4, XK_0, XK_7.
    for (const char c : std::to_string(value)) Key(XK_0 + (c - '0'));
}

// ---- The filled file ----

Clock::time_point ClickUntilTheFillStarts(const std::function<Clock::time_point()>& click, const std::string& file,
                                          Clock::duration within) {
    // `file` must be absent on entry, as RemoveAndSync leaves it, or the first stat succeeds
    // whatever the click did. There is no limit on the number of clicks.
    for (;;) {
        const auto clicked = click();
        struct stat st {};
        // Polls without sleeping; the result is the click's own time, so the polling adds nothing
        // to it.
        while (Clock::now() - clicked < within)
            if (::stat(file.c_str(), &st) == 0) return clicked;
    }
}

bool WaitForClose(int inotify, const std::string& path, long long size) {
    const auto deadline = Clock::now() + std::chrono::minutes(2);
    char buffer[4096];
    while (Clock::now() < deadline) {
        pollfd p{inotify, POLLIN, 0};
        // Waits at most a second at a time so that the deadline is looked at again even when no
        // event comes.
        if (::poll(&p, 1, 1000) <= 0) continue;
        const ssize_t n = ::read(inotify, buffer, sizeof buffer);
        bool closed = false;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // The event's mask is not looked at, so the watch itself has to be limited to closes
            // after writing.
            if (event->len > 0 && std::strcmp(event->name, "X.BIN") == 0) closed = true;
            // Events vary in length: `len` counts the name with its padding and is added to the
            // fixed header to reach the next one.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        struct stat st {};
        // The size check passes over a close that comes before the file is complete; `closed`
        // starts afresh with the next batch.
        if (closed && ::stat(path.c_str(), &st) == 0 && st.st_size == size) return true;
    }
    return false;
}

// The descriptor must be non-blocking: the loop ends when read fails on an empty queue, where a
// blocking one would hang.
void Drain(int inotify) {
    char buffer[4096];
    while (::read(inotify, buffer, sizeof buffer) > 0) {
    }
}

void RemoveAndSync(const std::string& dir, const std::string& file) {
    ::unlink(file.c_str());
    // syncfs accepts any descriptor on the filesystem, so the folder serves once the file is gone.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

// ---- Child programs ----

std::string AbsolutePath(const char* path) {
    char* real = ::realpath(path, nullptr);
    const std::string name = real != nullptr ? real : path;
    std::free(real);
    return name;
}

Child RunChild(const std::vector<std::string>& args, const std::string& out) {
    Child child;
    std::vector<char*> argv;
    // The pointers borrow the strings in `args`, which outlive the fork and exec.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    // The child either becomes the program or leaves through _exit, which does not flush stdio
    // buffers copied from the parent; status 127 then makes `ok` false.
    if (pid == 0) {
        const int fd =
            out.empty() ? ::open("/dev/null", O_WRONLY) : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) ::dup2(fd, 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0) return child;
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this child alone, so earlier runs do not add to it.
    if (::wait4(pid, &status, 0, &usage) != pid) return child;
    child.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    child.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    child.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return child;
}

double ProcessCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command's name, which is in parentheses and may hold spaces: state is the third field,
    // utime and stime the 14th and 15th.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    // Skips the parenthesis and the space after it, so the first field read is number 3, the
    // state.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    if (!fields) return -1;
    // With 100 ticks a second, 150 user and 50 system ticks make 2 seconds.
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double ThreadCpuSeconds(pid_t pid, pid_t tid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat");
    unsigned long long ns = 0;
    // The first number in schedstat is the time on a CPU; the rest is not read.
    if (!(in >> ns)) return -1;
    return static_cast<double>(ns) / 1e9;
}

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
    // The leading newline ties the match to the start of a line, so "cancelled_write_bytes" cannot
    // be taken for it.
    const char* at = std::strstr(text, "\nwrite_bytes: ");
    return at == nullptr ? -1 : std::atoll(at + std::strlen("\nwrite_bytes: "));
}

}  // namespace bench
