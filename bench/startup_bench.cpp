// Start-up time (process start to the top-level window mapped) and peak RSS of two programs, alternating.
//
// Usage: korrimel_startup_bench RUNS PROGRAM BASELINE [BASELINE...]
// Needs an X server (DISPLAY); without a window manager the program's top level is a child of the root.
#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double startupMs = 0;
    double peakRssMb = 0;
};

bool WaitForMap(Display* display, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify) return true;
        }
        usleep(200);
    }
    return false;
}

bool RunOnce(const std::string& program, Sample& sample) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no X display\n");
        return false;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, True);

    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    const auto start = Clock::now();
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        XCloseDisplay(display);
        return false;
    }
    const bool mapped = WaitForMap(display, start + std::chrono::seconds(20));
    sample.startupMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // Let the first paint settle before reading the peak, so that both programs are measured shown.
    usleep(300'000);
    kill(pid, SIGTERM);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    sample.peakRssMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    XCloseDisplay(display);
    return mapped;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s RUNS PROGRAM BASELINE [BASELINE...]\n", argv[0]);
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    const std::vector<std::string> programs(argv + 2, argv + argc);
    std::vector<std::vector<double>> startup(programs.size()), rss(programs.size());
    for (int i = 0; i < runs; ++i) {
        for (std::size_t p = 0; p < programs.size(); ++p) {
            Sample s;
            if (!RunOnce(programs[p], s)) {
                std::fprintf(stderr, "no window appeared for %s\n", programs[p].c_str());
                return 1;
            }
            startup[p].push_back(s.startupMs);
            rss[p].push_back(s.peakRssMb);
        }
    }
    const double ours = Median(startup[0]), oursRss = Median(rss[0]);
    std::printf("%s: start-up %.1f ms, peak RSS %.1f MB (median of %d, programs alternating)\n", programs[0].c_str(),
                ours, oursRss, runs);
    for (std::size_t p = 1; p < programs.size(); ++p) {
        const double base = Median(startup[p]), baseRss = Median(rss[p]);
        std::printf("  against %s: %.1f ms, ratio %.3f (target <= 1.2); %.1f MB, difference %+.1f MB (target <= +3)\n",
                    programs[p].c_str(), base, ours / base, baseRss, oursRss - baseRss);
    }
    return 0;
}
