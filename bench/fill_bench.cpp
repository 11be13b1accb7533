// The fill with the real window against a plain write loop and dd: throughput, the window's event passes per chunk,
// STOP during a stalled write and the pane's repaint. Every figure is the median of several rounds, with its
// minimum and maximum; the contenders take turns in every round, in an order that rotates from round to round.
//
// Usage: korrimel_fill_bench --loop PROGRAM [options] CASE...
//   CASE: --folder LABEL DIR CHUNKS    a folder as it is (tmpfs, a disk through the page cache)
//         --device LABEL DIR CHUNKS    a folder on a device: each run starts with the page cache written out and
//                                      dropped, and every contender's time lasts until the data is on the device
//   --rounds R          rounds per case (default 5)
//   --no-dd             no dd reference (the Windows build)
//   --stop DIR CHUNKS BDI   STOP clicked during stalled writes, in fills on DIR with the dirty-page limit of the
//                       device whose /sys/class/bdi folder is BDI lowered to kStallLimitBytes for the time
//   --target-ratio X    ours/loop target (default 0.95)   --target-pass P   event pass target in % (default 2)
//   --target-repaint MS the idle repaint's target (none by default)
// The window is shown on Qt's offscreen platform, or as the Win32 window under Wine.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench_system.h"
#include "bench/pane_paint.h"
#include "core/dummy_file_filler.h"
#include "platform/disk_queries.h"
#include "platform/message_pump.h"
#include "ui/main_form.h"
#include "ui/widgets/widgets.h"

namespace {

using Clock = bench::Clock;
namespace fs = std::filesystem;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// ---- Spread ----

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

// "1488 [1400-1520]", each number with `decimals` decimals after scaling by `scale`.
std::string Show(const Spread& s, int decimals, double scale = 1) {
    if (s.empty) return "-";
    char text[96];
    std::snprintf(text, sizeof text, "%.*f [%.*f-%.*f]", decimals, s.median * scale, decimals, s.min * scale, decimals,
                  s.max * scale);
    return text;
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

// " (tmpfs)", or nothing where the system cannot tell.
std::string Kind(const std::string& dir) {
    const std::string kind = bench::FolderKind(dir);
    return kind.empty() ? "" : " (" + kind + ")";
}

// ---- The contenders ----

// One fill through the window: its time and what its event passes cost.
struct OurRun {
    double seconds = 0;
    double passSeconds = 0;  // in all its event passes
    bool finished = false;
};

// The pane as a fill finds it: empty but for the fill's lines, or holding a long report history.
void SetPaneLines(int lines) {
    if (lines == 0) {
        MainForm->Memo1->Lines().Clear();
    } else {
        std::string text;
        for (int i = 0; i < lines; ++i) {
            if (i > 0) text += '\n';
            text += "line ";
            text += std::to_string(i);
            text += " of the output pane, long enough to wrap?";
        }
        MainForm->Memo1->SetText(text);
    }
    for (int i = 0; i < 20; ++i) widgets::Application.ProcessMessages();
}

// The fill started as the user starts it, through the field, the spin box and the fill button; timed until its
// data is on the device (the filler flushes before it returns; a sync of its filesystem after it finds nothing
// left, or writes what is).
OurRun OurFill(const std::string& file, int chunks) {
    OurRun run;
    plat::SetMessagePump([&] {
        const auto t0 = Clock::now();
        widgets::Application.ProcessMessages();
        run.passSeconds += Seconds(Clock::now() - t0);
    });
    MainForm->Edit2->SetText(file);
    MainForm->SpinEdit1->SetValue(chunks);
    const auto start = Clock::now();
    MainForm->B_Fill->Click();
    bench::SyncFolder(fs::path(file).parent_path().string());
    run.seconds = Seconds(Clock::now() - start);
    run.finished = MainForm->Memo1->Lines().ToVector().back() == "... finished";
    plat::SetMessagePump([] { widgets::Application.ProcessMessages(); });
    return run;
}

// The write loop's own time from its first file call to the close, then a sync of the filesystem: -1 when it failed.
double LoopFill(const std::string& loop, const std::string& file, int chunks) {
    const fs::path result = fs::temp_directory_path() / "korrimel-bench-loop.time";
    std::error_code ignored;
    fs::remove(result, ignored);
    if (bench::RunProgram({loop, file, std::to_string(chunks), result.string()}) != 0) return -1;
    double seconds = -1;
    std::ifstream(result) >> seconds;
    fs::remove(result, ignored);
    if (seconds < 0) return -1;
    const auto t0 = Clock::now();
    bench::SyncFolder(fs::path(file).parent_path().string());
    return seconds + Seconds(Clock::now() - t0);
}

// dd with the same flush before it ends, timed from its start to the end of a sync of the filesystem after it:
// -1 when it failed.
double DdFill(const std::string& file, int chunks) {
    const auto start = Clock::now();
    if (bench::RunProgram({"dd", "if=/dev/zero", "of=" + file, "bs=1M", "count=" + std::to_string(chunks),
                           "oflag=append", "conv=notrunc,fdatasync", "status=none"}) != 0)
        return -1;
    bench::SyncFolder(fs::path(file).parent_path().string());
    return Seconds(Clock::now() - start);
}

// ---- Throughput cases ----

struct Case {
    std::string label, dir;
    int chunks = 0;
    bool device = false;
};

struct CaseResult {
    Case c;
    bool cachesDropped = true;
    std::vector<double> ours, loop, dd, oursLong;  // MB/s
    std::vector<double> oursPerLoop, oursPerDd;    // ratios within a round
    std::vector<double> loopChunk;                 // seconds per chunk
    std::vector<double> pass, passShare, passLong, passLongShare;
    std::vector<double> timeOverLoop;  // ours' time over the loop's, devices only
};

enum class Who { Ours, OursLongPane, Loop, Dd };
constexpr int kLongPane = 10000;

struct Options {
    std::string loop;
    int rounds = 5;
    bool dd = true;
    double targetRatio = 0.95;
    double targetPassPercent = 2;
    double targetRepaintMs = 0;  // none
};

bool RunCase(const Options& options, const Case& c, CaseResult& r) {
    r.c = c;
    const std::string file = (fs::path(c.dir) / "korrimel-bench.bin").string();
    std::vector<Who> order{Who::Ours, Who::Loop};
    if (options.dd) order.push_back(Who::Dd);
    if (!c.device) order.push_back(Who::OursLongPane);
    std::printf("\n%s: %s%s, %d chunks of 1 MB, %d rounds%s\n", c.label.c_str(), c.dir.c_str(), Kind(c.dir).c_str(),
                c.chunks, options.rounds, c.device ? ", page cache written out and dropped before each run" : "");
    std::fflush(stdout);
    for (int round = 0; round < options.rounds; ++round) {
        double ours = 0, loop = 0, dd = 0;
        OurRun ourRun, longRun;
        for (std::size_t k = 0; k < order.size(); ++k) {
            const Who who = order[(k + static_cast<std::size_t>(round)) % order.size()];
            std::error_code ignored;
            fs::remove(file, ignored);
            bench::SyncAll();
            if (c.device && !bench::DropCaches()) r.cachesDropped = false;
            switch (who) {
                case Who::Ours:
                case Who::OursLongPane: {
                    SetPaneLines(who == Who::Ours ? 0 : kLongPane);
                    const OurRun run = OurFill(file, c.chunks);
                    if (!run.finished) {
                        std::fprintf(stderr, "our fill did not finish in %s\n", c.dir.c_str());
                        return false;
                    }
                    (who == Who::Ours ? ourRun : longRun) = run;
                    if (who == Who::Ours) ours = run.seconds;
                    break;
                }
                case Who::Loop:
                    loop = LoopFill(options.loop, file, c.chunks);
                    if (loop < 0) {
                        std::fprintf(stderr, "the write loop failed in %s\n", c.dir.c_str());
                        return false;
                    }
                    break;
                case Who::Dd:
                    dd = DdFill(file, c.chunks);
                    if (dd < 0) {
                        std::fprintf(stderr, "dd failed in %s\n", c.dir.c_str());
                        return false;
                    }
                    break;
            }
        }
        const double mb = c.chunks;
        const double chunk = loop / c.chunks;
        r.ours.push_back(mb / ours);
        r.loop.push_back(mb / loop);
        r.oursPerLoop.push_back(loop / ours);
        r.loopChunk.push_back(chunk);
        if (options.dd) {
            r.dd.push_back(mb / dd);
            r.oursPerDd.push_back(dd / ours);
        }
        // All the fill's event passes, those between the pieces of its flush included, per chunk written.
        const double pass = ourRun.passSeconds / c.chunks;
        r.pass.push_back(pass);
        r.passShare.push_back(pass / chunk);
        if (!c.device) {
            r.oursLong.push_back(mb / longRun.seconds);
            const double passLong = longRun.passSeconds / c.chunks;
            r.passLong.push_back(passLong);
            r.passLongShare.push_back(passLong / chunk);
        }
        if (c.device) r.timeOverLoop.push_back(ours / loop);
    }
    fs::remove(file);

    const Spread ratio = Of(r.oursPerLoop), share = Of(r.passShare);
    std::printf("  throughput, MB/s: ours %s, loop %s", Show(Of(r.ours), 0).c_str(), Show(Of(r.loop), 0).c_str());
    if (options.dd) std::printf(", dd %s", Show(Of(r.dd), 0).c_str());
    if (!c.device) std::printf(", ours with %d lines in the pane %s", kLongPane, Show(Of(r.oursLong), 0).c_str());
    std::printf("\n  ours / loop: %s (target >= %.2f: %s)\n", Show(ratio, 3).c_str(), options.targetRatio,
                Verdict(ratio.median >= options.targetRatio));
    if (options.dd) std::printf("  ours / dd: %s\n", Show(Of(r.oursPerDd), 3).c_str());
    std::printf("  the loop's time per chunk: %s ms\n", Show(Of(r.loopChunk), 3, 1e3).c_str());
    std::printf("  event passes per chunk: %s us = %s %% of the loop's chunk (target < %.0f %%: %s)\n",
                Show(Of(r.pass), 1, 1e6).c_str(), Show(share, 2, 100).c_str(), options.targetPassPercent,
                Verdict(share.median * 100 < options.targetPassPercent));
    if (!c.device)
        std::printf("  the same with %d lines in the pane: %s us = %s %%\n", kLongPane,
                    Show(Of(r.passLong), 1, 1e6).c_str(), Show(Of(r.passLongShare), 2, 100).c_str());
    if (c.device) {
        const Spread cost = Of(r.timeOverLoop);
        std::printf("  durability's cost, ours' time / the loop's, both until on the device: %s (target <= 1.05: %s)\n",
                    Show(cost, 3).c_str(), Verdict(cost.median <= 1.05));
        if (!r.cachesDropped) std::printf("  (the page cache could not be dropped between runs)\n");
    }
    std::fflush(stdout);
    return true;
}

// ---- STOP during a stalled write ----

// The device's share of dirty pages while STOP is measured: small, so that writes stall within a short fill even
// while the filler sends its data on its way after every chunk (what is on its way counts against the limit).
constexpr long long kStallLimitBytes = 8ll << 20;
// A write that has lasted this long is stalled: an unthrottled 1 MB write into the page cache takes under 0.5 ms.
constexpr auto kStalled = std::chrono::milliseconds(5);

struct StopRun {
    bool clicked = false, stalled = false;
    double toStopped = 0, toReturn = 0;  // from the click
    double longestWrite = 0;             // the longest time between two event passes while it wrote
    long passes = 0;                     // until STOP was handled
    std::uintmax_t chunks = 0;
};

// One fill of `chunks`, with STOP clicked from another thread, as a user's click arrives: during a write that has
// lasted kStalled, once a quarter of the chunks is written (or, when no write stalls, at three quarters).
StopRun StopDuringStall(const std::string& file, int chunks) {
    StopRun run;
    std::atomic<long> passes{0};
    std::atomic<Clock::rep> lastPassEnd{Clock::now().time_since_epoch().count()};
    std::atomic<bool> done{false};
    Clock::time_point clickAt{}, stoppedAt{};
    Clock::duration longest{};
    plat::SetMessagePump([&] {
        const auto t0 = Clock::now();
        // Until STOP is handled a pass follows each chunk's write; later ones come between pieces of the flush.
        if (stoppedAt == Clock::time_point{})
            longest = std::max(longest, t0 - Clock::time_point(Clock::duration(lastPassEnd.load())));
        widgets::Application.ProcessMessages();
        const auto t1 = Clock::now();
        const bool writing = stoppedAt == Clock::time_point{};
        if (!FillRunning && writing) stoppedAt = t1;
        lastPassEnd = t1.time_since_epoch().count();
        // The passes that followed a chunk, the one that handled STOP included.
        if (writing) ++passes;
    });
    MainForm->Edit2->SetText(file);
    MainForm->SpinEdit1->SetValue(chunks);
    {
        bench::Background clicker([&] {
            while (!done) {
                bench::SleepMicroseconds(200);
                const long written = passes;
                const auto now = Clock::now();
                const bool stalled = now - Clock::time_point(Clock::duration(lastPassEnd.load())) > kStalled;
                if ((written >= chunks / 4 && stalled) || written >= chunks * 3 / 4) {
                    run.stalled = stalled;
                    clickAt = Clock::now();
                    MainForm->B_STOP->PostClick();
                    run.clicked = true;
                    return;
                }
            }
        });
        lastPassEnd = Clock::now().time_since_epoch().count();
        MainForm->B_Fill->Click();
        done = true;
    }
    const auto returned = Clock::now();
    plat::SetMessagePump([] { widgets::Application.ProcessMessages(); });
    run.toStopped = run.clicked && stoppedAt != Clock::time_point{} ? Seconds(stoppedAt - clickAt) : -1;
    run.toReturn = run.clicked ? Seconds(returned - clickAt) : -1;
    run.longestWrite = Seconds(longest);
    run.passes = passes;
    std::error_code ignored;
    run.chunks = fs::file_size(file, ignored) / FillChunkSize;
    return run;
}

// Reads and writes one value of a device's writeback settings.
std::string ReadSetting(const fs::path& path) {
    std::string value;
    std::ifstream(path) >> value;
    return value;
}
bool WriteSetting(const fs::path& path, const std::string& value) {
    std::ofstream out(path);
    out << value << '\n';
    out.close();
    return !out.fail();
}

bool RunStop(const Options& options, const std::string& dir, int chunks, const fs::path& bdi) {
    const std::string file = (fs::path(dir) / "korrimel-bench-stop.bin").string();
    const std::string ratio = ReadSetting(bdi / "max_ratio"), strict = ReadSetting(bdi / "strict_limit");
    std::printf(
        "\nSTOP during a stalled write: %s%s, fills of %d chunks, %d fills, the device's dirty pages held "
        "to %lld MB\n",
        dir.c_str(), Kind(dir).c_str(), chunks, options.rounds, kStallLimitBytes >> 20);
    if (!WriteSetting(bdi / "max_bytes", std::to_string(kStallLimitBytes)) ||
        !WriteSetting(bdi / "strict_limit", "1")) {
        std::printf("  skipped: cannot set the dirty-page limit in %s\n", bdi.string().c_str());
        return true;
    }
    std::vector<double> toStopped, toReturn, longest, margin;
    int stalled = 0, withinTarget = 0, everyChunk = 0;
    for (int i = 0; i < options.rounds; ++i) {
        std::error_code ignored;
        fs::remove(file, ignored);
        bench::SyncAll();
        bench::DropCaches();
        SetPaneLines(0);
        const StopRun run = StopDuringStall(file, chunks);
        if (!run.clicked || run.toStopped < 0) {
            std::fprintf(stderr, "STOP was not handled in fill %d\n", i + 1);
            continue;
        }
        stalled += run.stalled;
        toStopped.push_back(run.toStopped);
        toReturn.push_back(run.toReturn);
        longest.push_back(run.longestWrite);
        withinTarget += run.toStopped <= run.longestWrite + 0.005;
        // A pass after every chunk written, however long its write took: as many passes as chunks.
        everyChunk += run.passes == static_cast<long>(run.chunks);
    }
    WriteSetting(bdi / "strict_limit", strict);
    WriteSetting(bdi / "max_ratio", ratio);  // also gives back the byte limit that follows from it
    fs::remove(file);
    const int n = static_cast<int>(toStopped.size());
    const Spread stop = Of(toStopped), back = Of(toReturn);
    std::printf("  clicked during a write that had lasted over %lld ms: %d of %d fills\n",
                static_cast<long long>(kStalled.count()), stalled, n);
    std::printf("  longest single write in the fill: %s ms\n", Show(Of(longest), 1, 1e3).c_str());
    std::printf(
        "  STOP -> the fill stops writing: %s ms, worst %.1f ms; within the fill's longest write + 5 ms in %d "
        "of %d (target: all, %s)\n",
        Show(stop, 1, 1e3).c_str(), stop.max * 1e3, withinTarget, n, Verdict(withinTarget == n && n > 0));
    std::printf("  STOP -> the filler returns, its data on the device: %s ms, worst %.1f ms\n",
                Show(back, 1, 1e3).c_str(), back.max * 1e3);
    std::printf("  an event pass after every chunk: %d of %d fills\n", everyChunk, n);
    std::fflush(stdout);
    return true;
}

// ---- The pane's repaint ----

// Time from a resize of the window to the end of the event pass in which the pane was painted at its new size.
void RunRepaint(const Options& options, const std::string& dir, int chunks) {
    bench::PanePaintWatch watch(*MainForm->Memo1);
    int resizes = 0;
    const auto resize = [&] {
        const widgets::Rect outer = MainForm->BoundsRect();
        const int step = resizes++ % 2 == 0 ? 60 : -60;
        watch.Reset();
        MainForm->SetBoundsRect({outer.left, outer.top, outer.width + step, outer.height + step});
    };
    SetPaneLines(200);
    std::vector<double> idle, filling;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = Clock::now();
        resize();
        while (!watch.Painted() && Clock::now() - t0 < std::chrono::seconds(2)) widgets::Application.ProcessMessages();
        if (watch.Painted()) idle.push_back(Seconds(Clock::now() - t0));
        for (int k = 0; k < 10; ++k) widgets::Application.ProcessMessages();
    }

    // During a fill: a resize in one event pass, timed until the pass that painted it has returned.
    const std::string file = (fs::path(dir) / "korrimel-bench-paint.bin").string();
    std::error_code ignored;
    fs::remove(file, ignored);
    long pass = 0;
    bool waiting = false;
    Clock::time_point t0{};
    plat::SetMessagePump([&] {
        ++pass;
        if (!waiting && pass % (chunks / 6) == 0 && filling.size() < 5) {
            t0 = Clock::now();
            resize();
            waiting = true;
        }
        widgets::Application.ProcessMessages();
        if (waiting && watch.Painted()) {
            filling.push_back(Seconds(Clock::now() - t0));
            waiting = false;
        }
    });
    MainForm->Edit2->SetText(file);
    MainForm->SpinEdit1->SetValue(chunks);
    MainForm->B_Fill->Click();
    plat::SetMessagePump([] { widgets::Application.ProcessMessages(); });
    fs::remove(file, ignored);
    const Spread i = Of(idle);
    std::printf("\npane repainted after a resize: idle %s ms", Show(i, 2, 1e3).c_str());
    if (options.targetRepaintMs > 0)
        std::printf(" (target, every one <= %.0f ms: %s)", options.targetRepaintMs,
                    Verdict(!i.empty && i.max * 1e3 <= options.targetRepaintMs));
    std::printf(", during a fill in %s %s ms\n", dir.c_str(), Show(Of(filling), 2, 1e3).c_str());
    std::fflush(stdout);
}

// ---- The table ----

void PrintTable(const Options& options, const std::vector<CaseResult>& results) {
    std::printf("\n| figure |");
    for (const CaseResult& r : results) std::printf(" %s, %d MB |", r.c.label.c_str(), r.c.chunks);
    std::printf(" target |\n|---|");
    for (std::size_t i = 0; i < results.size(); ++i) std::printf("---|");
    std::printf("---|\n");
    // A row that no case has a figure for (the durability row without a device) is left out.
    const auto row = [&](const char* name, const char* target, auto cell) {
        std::string line = std::string("| ") + name + " |";
        bool any = false;
        for (const CaseResult& r : results) {
            const std::string text = cell(r);
            any = any || !text.empty();
            line += " " + text + " |";
        }
        if (any) std::printf("%s %s |\n", line.c_str(), target);
    };
    char ratioTarget[32], passTarget[32];
    std::snprintf(ratioTarget, sizeof ratioTarget, ">= %.2f", options.targetRatio);
    std::snprintf(passTarget, sizeof passTarget, "< %.0f %%", options.targetPassPercent);
    row("ours, MB/s", "", [](const CaseResult& r) { return Show(Of(r.ours), 0); });
    row("write loop, MB/s", "", [](const CaseResult& r) { return Show(Of(r.loop), 0); });
    if (options.dd) row("dd, MB/s", "", [](const CaseResult& r) { return Show(Of(r.dd), 0); });
    row("ours / loop", ratioTarget, [](const CaseResult& r) { return Show(Of(r.oursPerLoop), 2); });
    if (options.dd) row("ours / dd", "", [](const CaseResult& r) { return Show(Of(r.oursPerDd), 2); });
    row("the loop's time per chunk, ms", "", [](const CaseResult& r) { return Show(Of(r.loopChunk), 3, 1e3); });
    row("event passes per chunk, µs", "", [](const CaseResult& r) { return Show(Of(r.pass), 1, 1e6); });
    row("event passes / the loop's chunk, %", passTarget,
        [](const CaseResult& r) { return Show(Of(r.passShare), 2, 100); });
    row("the same, 10,000 lines in the pane, %", passTarget,
        [](const CaseResult& r) { return r.c.device ? std::string("") : Show(Of(r.passLongShare), 2, 100); });
    row("durability: ours' time / the loop's", "<= 1.05",
        [](const CaseResult& r) { return r.c.device ? Show(Of(r.timeOverLoop), 3) : std::string(""); });
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::vector<Case> cases;
    std::string stopDir;
    int stopChunks = 0;
    fs::path stopBdi;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto more = [&](int n) { return i + n < argc; };
        if ((arg == "--folder" || arg == "--device") && more(3)) {
            cases.push_back({argv[i + 1], argv[i + 2], std::atoi(argv[i + 3]), arg == "--device"});
            i += 3;
        } else if (arg == "--stop" && more(3)) {
            stopDir = argv[i + 1];
            stopChunks = std::atoi(argv[i + 2]);
            stopBdi = argv[i + 3];
            i += 3;
        } else if (arg == "--loop" && more(1)) {
            options.loop = argv[++i];
        } else if (arg == "--rounds" && more(1)) {
            options.rounds = std::atoi(argv[++i]);
        } else if (arg == "--target-ratio" && more(1)) {
            options.targetRatio = std::atof(argv[++i]);
        } else if (arg == "--target-pass" && more(1)) {
            options.targetPassPercent = std::atof(argv[++i]);
        } else if (arg == "--target-repaint" && more(1)) {
            options.targetRepaintMs = std::atof(argv[++i]);
        } else if (arg == "--no-dd") {
            options.dd = false;
        } else {
            std::fprintf(stderr, "%s: unknown or incomplete argument '%s'; see the head of fill_bench.cpp\n", argv[0],
                         arg.c_str());
            return 2;
        }
    }
    const bool badCase = std::any_of(cases.begin(), cases.end(), [](const Case& c) { return c.chunks < 12; });
    if (options.loop.empty() || cases.empty() || badCase || options.rounds < 1) {
        std::fprintf(stderr,
                     "usage: %s --loop PROGRAM [--rounds R] [--no-dd] (--folder|--device LABEL DIR CHUNKS)...\n",
                     argv[0]);
        return 2;
    }

    plat::BindDiskQueries();
    widgets::Application.Initialize();
    widgets::Application.CreateForm(MainForm);
    MainForm->Show();
    for (int i = 0; i < 20; ++i) widgets::Application.ProcessMessages();

    {
        // The event pass on its own, with nothing written in between.
        constexpr int kPasses = 20000;
        const auto t0 = Clock::now();
        for (int i = 0; i < kPasses; ++i) widgets::Application.ProcessMessages();
        std::printf("idle event pass on its own: %.2f us\n", Seconds(Clock::now() - t0) / kPasses * 1e6);
    }

    std::vector<CaseResult> results;
    int rc = 0;
    for (const Case& c : cases) {
        CaseResult r;
        if (RunCase(options, c, r))
            results.push_back(r);
        else
            rc = 1;
    }
    if (!stopDir.empty()) RunStop(options, stopDir, stopChunks, stopBdi);
    RunRepaint(options, cases.front().dir, std::min(cases.front().chunks, 1024));
    PrintTable(options, results);
    widgets::Application.DestroyForms();
    return rc;
}
