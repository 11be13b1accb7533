// Start-up time (process start to the first painted frame of its top-level window) and peak RSS of a program
// against baselines, in rounds whose order rotates.
//
// Usage: korrimel_startup_bench RUNS PROGRAM BASELINE [BASELINE...]
// Needs an X server (DISPLAY) with the DAMAGE extension; without a window manager the program's top level is a child
// of the root. The first frame is the first drawing into the mapped window that the server reports.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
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
    double mappedMs = 0;
    double paintedMs = 0;
    double peakRssMb = 0;
};

struct Spread {
    double median = 0, min = 0, max = 0;
};

Spread Of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return {};
    const std::size_t n = v.size();
    return {n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

std::string Show(const Spread& s, int decimals, const char* unit) {
    char text[96];
    std::snprintf(text, sizeof text, "%.*f [%.*f-%.*f]%s", decimals, s.median, decimals, s.min, decimals, s.max, unit);
    return text;
}

// Waits for the new top level to be mapped, then for the first drawing into it; the times are from `start`.
bool WaitForFirstFrame(Display* display, int damageEvent, Clock::time_point start, Sample& sample) {
    const auto deadline = start + std::chrono::seconds(20);
    Window mapped = 0;
    int x = 0, y = 0, width = 0, height = 0;
    const auto ms = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
    while (Clock::now() < deadline) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && mapped == 0) {
                mapped = event.xmap.window;
                sample.mappedMs = ms();
                XWindowAttributes attributes;
                if (XGetWindowAttributes(display, mapped, &attributes)) {
                    x = attributes.x;
                    y = attributes.y;
                    width = attributes.width;
                    height = attributes.height;
                }
            } else if (event.type == damageEvent + XDamageNotify && mapped != 0) {
                const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
                const XRectangle& a = damage.area;
                const bool inside = a.x < x + width && a.x + a.width > x && a.y < y + height && a.y + a.height > y;
                if (inside) {
                    sample.paintedMs = ms();
                    return true;
                }
            }
        }
        usleep(100);
    }
    return false;
}

bool RunOnce(const std::string& program, Sample& sample) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no X display\n");
        return false;
    }
    int damageEvent = 0, damageError = 0;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError)) {
        std::fprintf(stderr, "the X server has no DAMAGE extension\n");
        XCloseDisplay(display);
        return false;
    }
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    // Drawing into any window shows as damage of the root, which holds them all.
    const Damage damage = XDamageCreate(display, root, XDamageReportRawRectangles);
    XSync(display, True);

    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    const auto start = Clock::now();
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        XDamageDestroy(display, damage);
        XCloseDisplay(display);
        return false;
    }
    const bool painted = WaitForFirstFrame(display, damageEvent, start, sample);
    // Let the painting settle before reading the peak, so that every program is measured shown.
    usleep(300'000);
    kill(pid, SIGTERM);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    sample.peakRssMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    XDamageDestroy(display, damage);
    XCloseDisplay(display);
    return painted;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s RUNS PROGRAM BASELINE [BASELINE...]\n", argv[0]);
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    const std::vector<std::string> programs(argv + 2, argv + argc);
    const std::size_t n = programs.size();
    std::vector<std::vector<double>> mapped(n), painted(n), rss(n), ratio(n), extra(n);
    for (int i = 0; i < runs; ++i) {
        std::vector<Sample> round(n);
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t p = (k + static_cast<std::size_t>(i)) % n;
            if (!RunOnce(programs[p], round[p])) {
                std::fprintf(stderr, "no painted window appeared for %s\n", programs[p].c_str());
                return 1;
            }
        }
        for (std::size_t p = 0; p < n; ++p) {
            mapped[p].push_back(round[p].mappedMs);
            painted[p].push_back(round[p].paintedMs);
            rss[p].push_back(round[p].peakRssMb);
            ratio[p].push_back(round[0].paintedMs / round[p].paintedMs);
            extra[p].push_back(round[0].peakRssMb - round[p].peakRssMb);
        }
    }
    std::printf("start-up, %d rounds, the programs' order rotating; median [min-max]\n", runs);
    for (std::size_t p = 0; p < n; ++p) {
        std::printf("%s: first frame %s, mapped %s; peak RSS %s\n", programs[p].c_str(),
                    Show(Of(painted[p]), 1, " ms").c_str(), Show(Of(mapped[p]), 1, " ms").c_str(),
                    Show(Of(rss[p]), 1, " MB").c_str());
        if (p == 0) continue;
        const Spread r = Of(ratio[p]), e = Of(extra[p]);
        std::printf("  the program against it: first frame x %s (target <= 1.1: %s), RSS %s (target <= +3: %s)\n",
                    Show(r, 2, "").c_str(), r.median <= 1.1 ? "met" : "MISSED", Show(e, 1, " MB").c_str(),
                    e.median <= 3 ? "met" : "MISSED");
    }
    return 0;
}
