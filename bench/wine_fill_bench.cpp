// The Windows program's fill with its Win32 window shown, under Wine, against the plain Win32 loop in the same
// prefix: speed until the data is on the device, and what the window's event pass after each chunk costs against an
// empty pass (under Wine every look at the message queue is a round trip to the Wine server), all passes together and
// apart: those that put the progress lines into the pane (four a second) and the rest. Every figure is the median of
// rounds with its minimum and maximum; the two contenders take turns, the order changing every round.
//
// Usage: korrimel_wine_fill_bench.exe --loop PROGRAM [--rounds R] [--target-ratio X] [--target-floor F]
//                                     (--folder LABEL DIR CHUNKS)...
#include <windows.h>
// After windows.h.
#include <process.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/dummy_file_filler.h"
#include "platform/disk_queries.h"
#include "platform/message_pump.h"
#include "ui/main_form.h"
#include "ui/widgets/widgets.h"

namespace {

namespace fs = std::filesystem;

// The performance counter: the steady clock of the win32 thread model's C++ library is the wall clock, in steps of
// up to 16 ms on Windows.
double Now() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER count;
    ::QueryPerformanceCounter(&count);
    return static_cast<double>(count.QuadPart) / frequency;
}

struct Spread {
    double median = 0, min = 0, max = 0;
};

Spread Of(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return {n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

std::string Show(const std::vector<double>& v, int decimals, double scale = 1) {
    if (v.empty()) return "-";
    const Spread s = Of(v);
    char text[96];
    std::snprintf(text, sizeof text, "%.*f [%.*f-%.*f]", decimals, s.median * scale, decimals, s.min * scale, decimals,
                  s.max * scale);
    return text;
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

struct OurRun {
    double seconds = -1, passSeconds = 0;
    long passes = 0;
    std::vector<double> plainPasses;  // each pass that put no line into the pane, in seconds
    std::vector<double> linePasses;   // each pass that did
};

// The fill started as the user starts it (the field, the spin box, the fill button), timed until the filler returns,
// its data flushed to the device; its event passes timed one by one.
OurRun OurFill(const std::string& file, int chunks) {
    OurRun run;
    // The pane's text length, asked of the edit control itself outside the timed pass: reading the pane through
    // the widgets would put its held lines in.
    HWND pane = static_cast<HWND>(MainForm->Memo1->NativeHandle());
    plat::Pump().eventPass = [&] {
        ++run.passes;
        const int before = ::GetWindowTextLengthW(pane);
        const double t0 = Now();
        widgets::Application.ProcessMessages();
        const double took = Now() - t0;
        run.passSeconds += took;
        (::GetWindowTextLengthW(pane) != before ? run.linePasses : run.plainPasses).push_back(took);
    };
    MainForm->Edit2->SetText(file);
    MainForm->SpinEdit1->SetValue(chunks);
    const double start = Now();
    MainForm->B_Fill->Click();
    const double seconds = Now() - start;
    if (MainForm->Memo1->Lines().ToVector().back() == "... finished") run.seconds = seconds;
    plat::Pump().eventPass = [] { widgets::Application.ProcessMessages(); };
    MainForm->Memo1->Lines().Clear();
    return run;
}

// The loop's own time from its open to its close: -1 when it failed.
double LoopFill(const std::string& loop, const std::string& file, int chunks) {
    const std::string result = file + ".time";
    const std::string count = std::to_string(chunks);
    const char* args[] = {loop.c_str(), file.c_str(), count.c_str(), result.c_str(), nullptr};
    if (_spawnv(_P_WAIT, loop.c_str(), args) != 0) return -1;
    double seconds = -1;
    std::ifstream(result) >> seconds;
    std::error_code ignored;
    fs::remove(result, ignored);
    return seconds;
}

struct Column {
    std::string label, dir;
    int chunks = 0;
    std::vector<double> ours, loop, ratio, pass, floor, spacedFloor, passesPerChunk, plainFloor, linePasses, lineMs;
};

}  // namespace

int main(int argc, char** argv) {
    std::string loop;
    int rounds = 5;
    double targetRatio = 0.9, targetFloor = 1;
    std::vector<Column> cols;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto more = [&](int n) { return i + n < argc; };
        if (a == "--loop" && more(1)) {
            loop = argv[++i];
        } else if (a == "--rounds" && more(1)) {
            rounds = std::atoi(argv[++i]);
        } else if (a == "--target-ratio" && more(1)) {
            targetRatio = std::atof(argv[++i]);
        } else if (a == "--target-floor" && more(1)) {
            targetFloor = std::atof(argv[++i]);
        } else if (a == "--folder" && more(3)) {
            Column col;
            col.label = argv[++i];
            col.dir = argv[++i];
            col.chunks = std::atoi(argv[++i]);
            cols.push_back(col);
        } else {
            std::fprintf(stderr,
                         "usage: %s --loop PROGRAM [--rounds R] [--target-ratio X] [--target-floor F] "
                         "(--folder LABEL DIR CHUNKS)...\n",
                         argv[0]);
            return 2;
        }
    }
    if (loop.empty() || cols.empty()) return 2;

    plat::BindDiskQueries();
    widgets::Application.Initialize();
    widgets::Application.CreateForm(MainForm);
    MainForm->Show();
    for (int i = 0; i < 20; ++i) widgets::Application.ProcessMessages();

    // The event pass on its own, with nothing written in between: the floor under every pass of a fill.
    std::vector<double> empty;
    for (int block = 0; block < 5; ++block) {
        constexpr int kPasses = 4000;
        const double t0 = Now();
        for (int i = 0; i < kPasses; ++i) widgets::Application.ProcessMessages();
        empty.push_back((Now() - t0) / kPasses);
    }
    const double emptyPass = Of(empty).median;
    std::printf("empty event pass on its own: %s us (5 blocks of 4000)\n", Show(empty, 2, 1e6).c_str());
    // The same pass at about the rate a fill makes them, the thread asleep in between as it is while a chunk is
    // written: Wine looks at the display's connection at most once a millisecond, which the passes in a row above
    // share, and each of these pays.
    std::vector<double> spaced;
    for (int block = 0; block < 5; ++block) {
        constexpr int kPasses = 200;
        double sum = 0;
        for (int i = 0; i < kPasses; ++i) {
            ::Sleep(1);
            const double t0 = Now();
            widgets::Application.ProcessMessages();
            sum += Now() - t0;
        }
        spaced.push_back(sum / kPasses);
    }
    const double spacedPass = Of(spaced).median;
    std::printf("empty event pass once a millisecond, asleep in between: %s us (5 blocks of 200)\n",
                Show(spaced, 2, 1e6).c_str());

    int rc = 0;
    for (Column& col : cols) {
        const std::string file = (fs::path(col.dir) / "korrimel-bench.bin").string();
        for (int round = 0; round < rounds; ++round) {
            OurRun ours;
            double plain = -1;
            for (int k = 0; k < 2; ++k) {
                std::error_code ignored;
                fs::remove(file, ignored);
                if ((k + round) % 2 == 0)
                    ours = OurFill(file, col.chunks);
                else
                    plain = LoopFill(loop, file, col.chunks);
            }
            if (ours.seconds <= 0 || plain <= 0) {
                std::fprintf(stderr, "%s: a fill failed in round %d\n", col.label.c_str(), round + 1);
                rc = 1;
                continue;
            }
            col.ours.push_back(col.chunks / ours.seconds);
            col.loop.push_back(col.chunks / plain);
            col.ratio.push_back(plain / ours.seconds);
            col.pass.push_back(ours.passSeconds / col.chunks);
            col.floor.push_back(ours.passSeconds / col.chunks / emptyPass);
            col.spacedFloor.push_back(ours.passSeconds / col.chunks / spacedPass);
            col.passesPerChunk.push_back(static_cast<double>(ours.passes) / col.chunks);
            col.plainFloor.push_back(Of(ours.plainPasses).median / spacedPass);
            col.linePasses.push_back(static_cast<double>(ours.linePasses.size()));
            col.lineMs.push_back(Of(ours.linePasses).median * 1e3);
        }
        std::error_code ignored;
        fs::remove(file, ignored);
    }

    std::printf("\n| figure |");
    for (const Column& col : cols) std::printf(" %s, %d MB |", col.label.c_str(), col.chunks);
    std::printf(" target |\n|---|");
    for (std::size_t i = 0; i < cols.size(); ++i) std::printf("---|");
    std::printf("---|\n");
    const auto row = [&](const char* name, auto cell, const std::string& target) {
        std::printf("| %s |", name);
        for (const Column& col : cols) std::printf(" %s |", cell(col).c_str());
        std::printf(" %s |\n", target.c_str());
    };
    char ratioTarget[32], floorTarget[32];
    std::snprintf(ratioTarget, sizeof ratioTarget, ">= %.2f", targetRatio);
    std::snprintf(floorTarget, sizeof floorTarget, "<= %.1f", targetFloor);
    row(
        "ours, MB/s until on the device", [](const Column& c) { return Show(c.ours, 0); }, "");
    row(
        "plain Win32 loop, MB/s", [](const Column& c) { return Show(c.loop, 0); }, "");
    row(
        "ours / plain Win32 loop",
        [&](const Column& c) {
            return c.ratio.empty() ? std::string("-")
                                   : Show(c.ratio, 2) + " " + Verdict(Of(c.ratio).median >= targetRatio);
        },
        ratioTarget);
    row(
        "event passes per chunk, us", [](const Column& c) { return Show(c.pass, 1, 1e6); }, "");
    row(
        "event passes per chunk / the empty pass in a row", [](const Column& c) { return Show(c.floor, 2); }, "");
    row(
        "event passes per chunk / the empty pass once a millisecond",
        [&](const Column& c) {
            return c.spacedFloor.empty()
                       ? std::string("-")
                       : Show(c.spacedFloor, 2) + " " + Verdict(Of(c.spacedFloor).median <= targetFloor);
        },
        floorTarget);
    row(
        "event passes per chunk written", [](const Column& c) { return Show(c.passesPerChunk, 3); }, "1");
    row(
        "the median pass that put no line in / the empty pass once a millisecond",
        [](const Column& c) { return Show(c.plainFloor, 2); },
        "");
    row(
        "passes that put lines into the pane, per fill", [](const Column& c) { return Show(c.linePasses, 0); }, "");
    row(
        "such a pass (its median), ms", [](const Column& c) { return Show(c.lineMs, 1); }, "");
    widgets::Application.DestroyForms();
    return rc;
}
