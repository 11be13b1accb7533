// The fill with the real window against the loop a user would write, the program's own file scheme without the
// window, and dd: speed until the data is on the device, the page cache's dirty pages, the window's event passes per
// chunk, STOP and the pane's repaint. Every figure is the median of several rounds, with its minimum and maximum; the
// contenders take turns in every round, in an order that rotates from round to round and runs backwards in every other
// round.
//
// Usage: korrimel_fill_bench --loop PROGRAM [options] CASE...
//   --loop PROGRAM      the scheme's loop: the program's own file calls, no window (write_loop.cpp)
//   --plain PROGRAM     the plain loop (plain_loop.cpp), the main reference where given
//   CASE: --folder LABEL DIR CHUNKS    a folder as it is (tmpfs, a disk through the page cache)
//         --device LABEL DIR CHUNKS    a folder on the benchmark's own device
//   --evict PATH        before each run, write out and drop PATH's pages from the page cache (repeatable: the
//                       device's image, the device itself); nothing else of the machine's cache is touched
//   --rounds R          rounds per case (default 5)
//   --no-dd             no dd reference (the Windows build)
//   --stop DIR CHUNKS BDI   STOP clicked in fills on DIR, halfway with the system's own limits, then during stalled
//                       writes with the dirty-page limit of the device whose /sys/class/bdi folder is BDI lowered to
//                       kStallLimitBytes for the time
//   --target-ratio X    ours/reference target (default 1.0 against the plain loop, 0.95 on tmpfs)
//   --target-pass P     event pass target in % of the reference's chunk (default 2)
//   --target-floor X    event passes per chunk over the empty event pass (none by default; Wine's)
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
#include <memory>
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
    long writingPasses = 0;  // the passes up to the one after the last chunk
    long longGaps = 0;       // those of them that came over 1 ms after the one before
    long flushPasses = 0;    // those after it, during the final flush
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
// left, or writes what is). A pass that finds the file at its full size, after the first such, belongs to the flush;
// the size is looked at only near the end, so that the looks cost nothing beside the chunks.
OurRun OurFill(const std::string& file, int chunks) {
    OurRun run;
    long passes = 0;
    bool full = false;
    const std::uintmax_t fullSize = static_cast<std::uintmax_t>(chunks) * FillChunkSize;
    // A wait for the device that lasts gives the window passes of its own between two chunks' passes, each
    // after a gap in the passes of more than 1 ms.
    Clock::time_point lastPassEnd = Clock::now();
    plat::Pump().eventPass = [&] {
        ++passes;
        const auto t0 = Clock::now();
        if (!full && t0 - lastPassEnd > std::chrono::milliseconds(1)) ++run.longGaps;
        if (!full && passes >= chunks - 1) {
            std::error_code ec;
            full = fs::file_size(file, ec) == fullSize;
            if (full) run.writingPasses = passes;
        }
        const auto t1 = Clock::now();
        widgets::Application.ProcessMessages();
        lastPassEnd = Clock::now();
        run.passSeconds += Seconds(lastPassEnd - t1);
    };
    MainForm->Edit2->SetText(file);
    MainForm->SpinEdit1->SetValue(chunks);
    const auto start = Clock::now();
    MainForm->B_Fill->Click();
    bench::SyncFolder(fs::path(file).parent_path().string());
    run.seconds = Seconds(Clock::now() - start);
    run.flushPasses = passes - run.writingPasses;
    run.finished = MainForm->Memo1->Lines().ToVector().back() == "... finished";
    plat::Pump().eventPass = [] { widgets::Application.ProcessMessages(); };
    return run;
}

// A loop program's own time from its first file call to the close, then a sync of the filesystem: -1 when it
// failed. Both loops (the plain one and the one through the program's file layer) take the same arguments.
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

// The highest Dirty + Writeback while it lives, sampled every 100 ms: the machine's (/proc/meminfo) above what it
// was at the start, which other programs' writing moves too, and the filled file's own (cachestat), which only the
// fill does.
class DirtyPeak {
public:
    explicit DirtyPeak(std::string file) : file_(std::move(file)), base_(bench::DirtyAndWritebackBytes()) {
        if (base_ >= 0)
            sampler_ = std::make_unique<bench::Background>([this] {
                while (!done_) {
                    Sample();
                    bench::SleepMicroseconds(100000);
                }
            });
    }
    // MB, -1 where the system does not tell.
    struct Peaks {
        double machine = -1, file = -1;
    };
    Peaks Stop() {
        Peaks peaks;
        if (base_ < 0) return peaks;
        done_ = true;
        sampler_.reset();
        Sample();
        peaks.machine = static_cast<double>(std::max(0ll, peak_.load() - base_)) / 1048576.0;
        if (filePeak_ >= 0) peaks.file = static_cast<double>(filePeak_.load()) / 1048576.0;
        return peaks;
    }

private:
    void Sample() {
        const long long now = bench::DirtyAndWritebackBytes();
        if (now > peak_) peak_ = now;
        const long long file = bench::FileDirtyAndWritebackBytes(file_);
        if (file > filePeak_) filePeak_ = file;
    }
    const std::string file_;
    const long long base_;
    std::atomic<long long> peak_{0}, filePeak_{-1};
    std::atomic<bool> done_{false};
    std::unique_ptr<bench::Background> sampler_;
};

// ---- Throughput cases ----

struct Case {
    std::string label, dir;
    int chunks = 0;
    bool device = false;
};

enum class Who { Ours, OursLongPane, Plain, Loop, Dd };
constexpr int kWho = 5;
constexpr int kLongPane = 10000;

struct CaseResult {
    Case c;
    bool evicted = true;
    double targetRatio = 1;
    std::vector<double> mbs[kWho];                             // MB/s until on the device
    std::vector<double> dirtyMb[kWho];                         // the peak of dirty + writeback pages above the start
    std::vector<double> fileDirtyMb[kWho];                     // the same of the filled file alone
    std::vector<double> oursPerPlain, oursPerLoop, oursPerDd;  // speed ratios within a round
    std::vector<double> refChunk;                              // the reference loop's seconds per chunk
    std::vector<double> pass, passShare, passFloor, passLong, passLongShare;
    std::vector<double> writingPasses, flushPasses;  // per chunk written; in the final flush
    int roundsWithUnexplainedPasses = 0;             // more passes than chunks and long gaps together
};

struct Options {
    std::string plain, loop;
    int rounds = 5;
    bool dd = true;
    double targetRatio = 0;  // 0: 1.0 against the plain loop, 0.95 on tmpfs
    double targetPassPercent = 2;
    double targetPassFloor = 0;      // passes per chunk over the empty pass; none by default
    double targetRepaintMs = 0;      // none
    std::vector<std::string> evict;  // what to write out and drop from the page cache before each run
    Spread emptyPass;
};

const char* Name(Who who) {
    switch (who) {
        case Who::Ours:
            return "ours";
        case Who::OursLongPane:
            return "ours, 10,000 lines in the pane";
        case Who::Plain:
            return "plain loop";
        case Who::Loop:
            return "the scheme's loop";
        case Who::Dd:
            return "dd";
    }
    return "";
}

// Before each run: the previous run's file gone, its filesystem written out, and the benchmark's own device (the
// image behind the loop device and the device's buffers) dropped from the page cache. Nothing else is touched.
bool StartClean(const Options& options, const std::string& file) {
    std::error_code ignored;
    if (fs::exists(file, ignored)) bench::EvictFromCache(file);
    fs::remove(file, ignored);
    bench::SyncFolder(fs::path(file).parent_path().string());
    bool ok = true;
    for (const std::string& path : options.evict) ok = bench::EvictFromCache(path) && ok;
    return ok;
}

bool RunCase(const Options& options, const Case& c, CaseResult& r) {
    r.c = c;
    r.targetRatio = options.targetRatio > 0 ? options.targetRatio : bench::FolderKind(c.dir) == "tmpfs" ? 0.95 : 1.0;
    const std::string file = (fs::path(c.dir) / "korrimel-bench.bin").string();
    std::vector<Who> order{Who::Ours, Who::Loop};
    if (!options.plain.empty()) order.push_back(Who::Plain);
    if (options.dd) order.push_back(Who::Dd);
    if (!c.device) order.push_back(Who::OursLongPane);
    std::printf(
        "\n%s: %s%s, %d chunks of 1 MB, %d rounds%s\n", c.label.c_str(), c.dir.c_str(), Kind(c.dir).c_str(), c.chunks,
        options.rounds,
        c.device && !options.evict.empty() ? ", the device's own pages dropped from the cache before each run" : "");
    std::fflush(stdout);
    for (int round = 0; round < options.rounds; ++round) {
        double seconds[kWho] = {};
        OurRun ourRun, longRun;
        for (std::size_t k = 0; k < order.size(); ++k) {
            // Rotated, and backwards in every other round, so that no contender always follows the same one (after
            // a contender that left the disk below busy the next one is slower).
            const std::size_t at = (k + static_cast<std::size_t>(round)) % order.size();
            const Who who = order[round % 2 == 0 ? at : order.size() - 1 - at];
            if (!StartClean(options, file)) r.evicted = false;
            DirtyPeak dirty(file);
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
                    seconds[static_cast<int>(who)] = run.seconds;
                    break;
                }
                case Who::Plain:
                case Who::Loop:
                    seconds[static_cast<int>(who)] =
                        LoopFill(who == Who::Plain ? options.plain : options.loop, file, c.chunks);
                    break;
                case Who::Dd:
                    seconds[static_cast<int>(who)] = DdFill(file, c.chunks);
                    break;
            }
            if (seconds[static_cast<int>(who)] <= 0) {
                std::fprintf(stderr, "%s failed in %s\n", Name(who), c.dir.c_str());
                return false;
            }
            const DirtyPeak::Peaks peaks = dirty.Stop();
            if (peaks.machine >= 0) r.dirtyMb[static_cast<int>(who)].push_back(peaks.machine);
            if (peaks.file >= 0) r.fileDirtyMb[static_cast<int>(who)].push_back(peaks.file);
        }
        const double mb = c.chunks;
        for (Who who : order) r.mbs[static_cast<int>(who)].push_back(mb / seconds[static_cast<int>(who)]);
        const double ours = seconds[static_cast<int>(Who::Ours)];
        const double loop = seconds[static_cast<int>(Who::Loop)], plain = seconds[static_cast<int>(Who::Plain)];
        r.oursPerLoop.push_back(loop / ours);
        if (!options.plain.empty()) r.oursPerPlain.push_back(plain / ours);
        if (options.dd) r.oursPerDd.push_back(seconds[static_cast<int>(Who::Dd)] / ours);
        const double chunk = (options.plain.empty() ? loop : plain) / c.chunks;
        r.refChunk.push_back(chunk);
        // All the fill's event passes, those in its flush included, per chunk written.
        const double pass = ourRun.passSeconds / c.chunks;
        r.pass.push_back(pass);
        r.passShare.push_back(pass / chunk);
        r.passFloor.push_back(pass / options.emptyPass.median);
        r.writingPasses.push_back(static_cast<double>(ourRun.writingPasses) / c.chunks);
        if (ourRun.writingPasses > c.chunks + ourRun.longGaps) ++r.roundsWithUnexplainedPasses;
        r.flushPasses.push_back(static_cast<double>(ourRun.flushPasses));
        if (!c.device) {
            const double passLong = longRun.passSeconds / c.chunks;
            r.passLong.push_back(passLong);
            r.passLongShare.push_back(passLong / chunk);
        }
    }
    StartClean(options, file);

    const bool plain = !options.plain.empty();
    const char* ref = plain ? "the plain loop" : "the scheme's loop";
    const Spread ratio = Of(plain ? r.oursPerPlain : r.oursPerLoop), share = Of(r.passShare);
    std::printf("  until on the device, MB/s:");
    for (Who who : order) std::printf(" %s %s;", Name(who), Show(Of(r.mbs[static_cast<int>(who)]), 0).c_str());
    std::printf("\n  ours / %s: %s (target >= %.2f: %s)\n", ref, Show(ratio, 3).c_str(), r.targetRatio,
                Verdict(ratio.median >= r.targetRatio));
    if (plain) std::printf("  ours / the scheme's loop: %s\n", Show(Of(r.oursPerLoop), 3).c_str());
    if (options.dd) std::printf("  ours / dd: %s\n", Show(Of(r.oursPerDd), 3).c_str());
    if (!r.dirtyMb[0].empty()) {
        std::printf("  peak dirty + writeback above the start, MB:");
        for (Who who : order) std::printf(" %s %s;", Name(who), Show(Of(r.dirtyMb[static_cast<int>(who)]), 0).c_str());
        const int k = bench::ChunksInFlight();
        if (k > 0) std::printf(" (target, ours <= %d MB: %s)", k + 16, Verdict(Of(r.dirtyMb[0]).median <= k + 16));
        std::printf("\n");
    }
    if (!r.fileDirtyMb[0].empty()) {
        std::printf("  the same of the filled file alone, MB:");
        for (Who who : order)
            std::printf(" %s %s;", Name(who), Show(Of(r.fileDirtyMb[static_cast<int>(who)]), 0).c_str());
        const int k = bench::ChunksInFlight();
        if (k > 0) std::printf(" (target, ours <= %d MB: %s)", k + 16, Verdict(Of(r.fileDirtyMb[0]).median <= k + 16));
        std::printf("\n");
    }
    std::printf("  %s's time per chunk: %s ms\n", ref, Show(Of(r.refChunk), 3, 1e3).c_str());
    std::printf("  event passes per chunk: %s us = %s %% of %s's chunk (target < %.0f %%: %s)\n",
                Show(Of(r.pass), 1, 1e6).c_str(), Show(share, 2, 100).c_str(), ref, options.targetPassPercent,
                Verdict(share.median * 100 < options.targetPassPercent));
    if (options.targetPassFloor > 0) {
        const Spread floor = Of(r.passFloor);
        std::printf("  the same over the empty event pass (%s us): %s (target <= %.1f: %s)\n",
                    Show(options.emptyPass, 1, 1e6).c_str(), Show(floor, 2).c_str(), options.targetPassFloor,
                    Verdict(floor.median <= options.targetPassFloor));
    }
    const int k = bench::ChunksInFlight();
    const Spread writing = Of(r.writingPasses), flushing = Of(r.flushPasses);
    // One pass per chunk, and more only where a wait for the device lasted: as many passes at most as chunks and
    // gaps of over 1 ms together.
    std::printf(
        "  event passes per chunk while writing: %s (target <= 1, more only after a wait of over 1 ms: %s in %zu of "
        "%zu rounds); in the final flush: %s",
        Show(writing, 3).c_str(), Verdict(r.roundsWithUnexplainedPasses == 0),
        r.writingPasses.size() - static_cast<std::size_t>(r.roundsWithUnexplainedPasses), r.writingPasses.size(),
        Show(flushing, 0).c_str());
    if (k > 0) std::printf(" (target <= %d: %s)", k + 1, Verdict(flushing.max <= k + 1));
    std::printf("\n");
    if (!c.device)
        std::printf("  the same with %d lines in the pane: %s us = %s %%\n", kLongPane,
                    Show(Of(r.passLong), 1, 1e6).c_str(), Show(Of(r.passLongShare), 2, 100).c_str());
    if (c.device && !r.evicted)
        std::printf("  (the device's pages could not be dropped from the cache between runs)\n");
    std::fflush(stdout);
    return true;
}

// ---- STOP ----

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

// One fill of `chunks`, with STOP clicked from another thread, as a user's click arrives. Waiting for a stall: during
// a write that has lasted kStalled, once a quarter of the chunks is written (or, when no write stalls, at three
// quarters). Otherwise halfway, whatever the write is doing.
StopRun StopDuringFill(const std::string& file, int chunks, bool waitForStall) {
    StopRun run;
    std::atomic<long> passes{0};
    std::atomic<Clock::rep> lastPassEnd{Clock::now().time_since_epoch().count()};
    std::atomic<bool> done{false};
    Clock::time_point clickAt{}, stoppedAt{};
    Clock::duration longest{};
    plat::Pump().eventPass = [&] {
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
    };
    MainForm->Edit2->SetText(file);
    MainForm->SpinEdit1->SetValue(chunks);
    {
        bench::Background clicker([&] {
            while (!done) {
                bench::SleepMicroseconds(200);
                const long written = passes;
                const bool stalled = Clock::now() - Clock::time_point(Clock::duration(lastPassEnd.load())) > kStalled;
                const bool now = waitForStall ? (written >= chunks / 4 && stalled) || written >= chunks * 3 / 4
                                              : written >= chunks / 2;
                if (now) {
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
    plat::Pump().eventPass = [] { widgets::Application.ProcessMessages(); };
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

// STOP in fills on DIR: first with the system's own writeback limits, clicked halfway, then during stalled writes.
bool RunStop(const Options& options, const std::string& dir, int chunks, const fs::path& bdi) {
    const std::string file = (fs::path(dir) / "korrimel-bench-stop.bin").string();
    std::printf("\nSTOP: %s%s, fills of %d chunks, %d fills each way\n", dir.c_str(), Kind(dir).c_str(), chunks,
                options.rounds);
    const auto fills = [&](bool waitForStall) {
        std::vector<StopRun> runs;
        for (int i = 0; i < options.rounds; ++i) {
            StartClean(options, file);
            SetPaneLines(0);
            const StopRun run = StopDuringFill(file, chunks, waitForStall);
            if (!run.clicked || run.toStopped < 0)
                std::fprintf(stderr, "STOP was not handled in fill %d\n", i + 1);
            else
                runs.push_back(run);
        }
        return runs;
    };
    const auto spread = [](const std::vector<StopRun>& runs, double StopRun::*field) {
        std::vector<double> v;
        for (const StopRun& run : runs) v.push_back(run.*field);
        return Of(v);
    };
    // A pass after every chunk written, however long its write took: at least as many passes as chunks, and
    // no more than one for each chunk plus one for each wait of over 4 ms.
    const auto everyChunk = [](const std::vector<StopRun>& runs) {
        int n = 0;
        for (const StopRun& run : runs) n += run.passes >= static_cast<long>(run.chunks);
        return n;
    };

    const std::vector<StopRun> plain = fills(false);
    const Spread stopped = spread(plain, &StopRun::toStopped), back = spread(plain, &StopRun::toReturn);
    std::printf("  the system's own writeback limits, clicked halfway:\n");
    std::printf("    STOP -> no more writing: %s ms\n", Show(stopped, 2, 1e3).c_str());
    std::printf("    STOP -> the filler returns, its data on the device: %s ms (target <= 5 ms: %s)\n",
                Show(back, 2, 1e3).c_str(), Verdict(!back.empty && back.median <= 0.005));
    std::printf("    an event pass after every chunk: %d of %zu fills\n", everyChunk(plain), plain.size());

    const std::string ratio = ReadSetting(bdi / "max_ratio"), strict = ReadSetting(bdi / "strict_limit");
    if (!WriteSetting(bdi / "max_bytes", std::to_string(kStallLimitBytes)) ||
        !WriteSetting(bdi / "strict_limit", "1")) {
        std::printf("  stalled writes skipped: cannot set the dirty-page limit in %s\n", bdi.string().c_str());
        return true;
    }
    const std::vector<StopRun> runs = fills(true);
    WriteSetting(bdi / "strict_limit", strict);
    WriteSetting(bdi / "max_ratio", ratio);  // also gives back the byte limit that follows from it
    StartClean(options, file);
    int stalled = 0, withinTarget = 0;
    for (const StopRun& run : runs) {
        stalled += run.stalled;
        withinTarget += run.toStopped <= run.longestWrite + 0.005;
    }
    const int n = static_cast<int>(runs.size());
    const Spread stop = spread(runs, &StopRun::toStopped), ret = spread(runs, &StopRun::toReturn);
    std::printf("  the device's dirty pages held to %lld MB, so that writes stall:\n", kStallLimitBytes >> 20);
    std::printf("    clicked during a write that had lasted over %lld ms: %d of %d fills\n",
                static_cast<long long>(kStalled.count()), stalled, n);
    std::printf("    longest single write in the fill: %s ms\n",
                Show(spread(runs, &StopRun::longestWrite), 1, 1e3).c_str());
    std::printf(
        "    STOP -> no more writing: %s ms; within the fill's longest write + 5 ms in %d of %d (target: all, %s)\n",
        Show(stop, 1, 1e3).c_str(), withinTarget, n, Verdict(withinTarget == n && n > 0));
    std::printf("    STOP -> the filler returns, its data on the device: %s ms\n", Show(ret, 1, 1e3).c_str());
    std::printf("    an event pass after every chunk: %d of %d fills\n", everyChunk(runs), n);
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
    plat::Pump().eventPass = [&] {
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
    };
    MainForm->Edit2->SetText(file);
    MainForm->SpinEdit1->SetValue(chunks);
    MainForm->B_Fill->Click();
    plat::Pump().eventPass = [] { widgets::Application.ProcessMessages(); };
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
    const bool plain = !options.plain.empty();
    const int k = bench::ChunksInFlight();
    char ratioTarget[48], passTarget[32], floorTarget[32], dirtyTarget[32], flushTarget[32];
    if (options.targetRatio > 0)
        std::snprintf(ratioTarget, sizeof ratioTarget, ">= %.2f", options.targetRatio);
    else
        std::snprintf(ratioTarget, sizeof ratioTarget, ">= 1.00, tmpfs >= 0.95");
    std::snprintf(passTarget, sizeof passTarget, "< %.0f %%", options.targetPassPercent);
    std::snprintf(floorTarget, sizeof floorTarget, "<= %.1f", options.targetPassFloor);
    std::snprintf(dirtyTarget, sizeof dirtyTarget, k > 0 ? "ours <= %d" : "", k + 16);
    std::snprintf(flushTarget, sizeof flushTarget, k > 0 ? "<= %d" : "", k + 1);
    const auto mbs = [](Who who) {
        return [who](const CaseResult& r) { return Show(Of(r.mbs[static_cast<int>(who)]), 0); };
    };
    const auto dirty = [](Who who) {
        return [who](const CaseResult& r) { return Show(Of(r.dirtyMb[static_cast<int>(who)]), 0); };
    };
    const char* ref = plain ? "the plain loop" : "the scheme's loop";
    row("ours, MB/s until on the device", "", mbs(Who::Ours));
    if (plain) row("plain loop, MB/s", "", mbs(Who::Plain));
    row("the scheme's loop, MB/s", "", mbs(Who::Loop));
    if (options.dd) row("dd, MB/s", "", mbs(Who::Dd));
    if (plain) row("ours / plain loop", ratioTarget, [](const CaseResult& r) { return Show(Of(r.oursPerPlain), 2); });
    row("ours / the scheme's loop", plain ? "" : ratioTarget,
        [](const CaseResult& r) { return Show(Of(r.oursPerLoop), 2); });
    if (options.dd) row("ours / dd", "", [](const CaseResult& r) { return Show(Of(r.oursPerDd), 2); });
    const bool anyDirty =
        std::any_of(results.begin(), results.end(), [](const CaseResult& r) { return !r.dirtyMb[0].empty(); });
    if (anyDirty) {
        row("peak dirty + writeback of the machine, MB: ours", dirtyTarget, dirty(Who::Ours));
        if (plain) row("the same: plain loop", "", dirty(Who::Plain));
        row("the same: the scheme's loop", "", dirty(Who::Loop));
        if (options.dd) row("the same: dd", "", dirty(Who::Dd));
    }
    const bool anyFileDirty =
        std::any_of(results.begin(), results.end(), [](const CaseResult& r) { return !r.fileDirtyMb[0].empty(); });
    if (anyFileDirty) {
        const auto fileDirty = [](Who who) {
            return [who](const CaseResult& r) { return Show(Of(r.fileDirtyMb[static_cast<int>(who)]), 0); };
        };
        row("the filled file's own dirty + writeback, MB: ours", dirtyTarget, fileDirty(Who::Ours));
        if (plain) row("the same: plain loop", "", fileDirty(Who::Plain));
        row("the same: the scheme's loop", "", fileDirty(Who::Loop));
        if (options.dd) row("the same: dd", "", fileDirty(Who::Dd));
    }
    std::string chunkRow = std::string(ref) + "'s time per chunk, ms";
    row(chunkRow.c_str(), "", [](const CaseResult& r) { return Show(Of(r.refChunk), 3, 1e3); });
    row("event passes per chunk, µs", "", [](const CaseResult& r) { return Show(Of(r.pass), 1, 1e6); });
    std::string shareRow = std::string("event passes / ") + ref + "'s chunk, %";
    row(shareRow.c_str(), passTarget, [](const CaseResult& r) { return Show(Of(r.passShare), 2, 100); });
    row("the same, 10,000 lines in the pane, %", passTarget,
        [](const CaseResult& r) { return r.c.device ? std::string("") : Show(Of(r.passLongShare), 2, 100); });
    if (options.targetPassFloor > 0)
        row("event passes per chunk / the empty pass", floorTarget,
            [](const CaseResult& r) { return Show(Of(r.passFloor), 2); });
    row("event passes per chunk written", "<= 1, more only after a wait of over 1 ms",
        [](const CaseResult& r) { return Show(Of(r.writingPasses), 3); });
    row("event passes in the final flush", flushTarget, [](const CaseResult& r) { return Show(Of(r.flushPasses), 0); });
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
        } else if (arg == "--plain" && more(1)) {
            options.plain = argv[++i];
        } else if (arg == "--evict" && more(1)) {
            options.evict.push_back(argv[++i]);
        } else if (arg == "--target-floor" && more(1)) {
            options.targetPassFloor = std::atof(argv[++i]);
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
                     "usage: %s --loop PROGRAM [--plain PROGRAM] [options] (--folder|--device LABEL DIR CHUNKS)...\n",
                     argv[0]);
        return 2;
    }

    plat::BindDiskQueries();
    widgets::Application.Initialize();
    widgets::Application.CreateForm(MainForm);
    MainForm->Show();
    for (int i = 0; i < 20; ++i) widgets::Application.ProcessMessages();

    {
        // The event pass on its own, with nothing written in between: the floor under every pass of a fill.
        constexpr int kPasses = 4000;
        std::vector<double> blocks;
        for (int block = 0; block < 5; ++block) {
            const auto t0 = Clock::now();
            for (int i = 0; i < kPasses; ++i) widgets::Application.ProcessMessages();
            blocks.push_back(Seconds(Clock::now() - t0) / kPasses);
        }
        options.emptyPass = Of(blocks);
        std::printf("empty event pass on its own: %s us (5 blocks of %d)\n", Show(options.emptyPass, 2, 1e6).c_str(),
                    kPasses);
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
