// Start-up time (process start to the top-level window mapped) and peak RSS of two programs, alternating.
//
// Usage: korrimel_startup_bench RUNS PROGRAM_A PROGRAM_B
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
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s RUNS PROGRAM BASELINE\n", argv[0]);
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    const std::string program = argv[2], baseline = argv[3];
    std::vector<double> startA, startB, rssA, rssB;
    for (int i = 0; i < runs; ++i) {
        Sample a, b;
        if (!RunOnce(program, a) || !RunOnce(baseline, b)) {
            std::fprintf(stderr, "a window did not appear\n");
            return 1;
        }
        startA.push_back(a.startupMs);
        startB.push_back(b.startupMs);
        rssA.push_back(a.peakRssMb);
        rssB.push_back(b.peakRssMb);
    }
    const double sa = Median(startA), sb = Median(startB), ra = Median(rssA), rb = Median(rssB);
    std::printf(
        "start-up (median of %d, alternating): program %.1f ms, bare window %.1f ms, ratio %.3f (target <= 1.2)\n",
        runs, sa, sb, sa / sb);
    std::printf("peak RSS: program %.1f MB, bare window %.1f MB, difference %+.1f MB (target <= +3 MB)\n", ra, rb,
                ra - rb);
    return 0;
}
