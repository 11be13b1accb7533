// Fill throughput against dd, the event pass per chunk and STOP latency, with the real window shown.
//
// Usage: korrimel_fill_bench [--chunks N] [--rounds R] DIR...
// Each DIR gets its own file; ours and dd alternate in every round. Runs on Qt's offscreen platform.
#include <spawn.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/dummy_file_filler.h"  // FillChunkSize
#include "platform/disk_queries.h"
#include "platform/message_pump.h"
#include "ui/main_form.h"
#include "ui/widgets.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string FsKind(const std::string& dir) {
    struct statfs st {};
    if (::statfs(dir.c_str(), &st) != 0) return "?";
    return st.f_type == 0x01021994 ? "tmpfs" : "disk";
}

// What one fill cost: its wall time and the part of it spent in the window's event passes.
struct FillRun {
    double seconds = 0;
    double pumpSeconds = 0;
    int passes = 0;
    bool finished = false;
};

FillRun OurFill(const std::string& file, int chunks, int stopAfter = 0, double* stopLatency = nullptr) {
    FillRun run;
    Clock::time_point stopPosted{};
    plat::SetMessagePump([&] {
        const auto t0 = Clock::now();
        widgets::Application.ProcessMessages();
        run.pumpSeconds += Seconds(Clock::now() - t0);
        // Queued now, so it arrives while the next chunk is being written and is handled in the pass after it.
        if (++run.passes == stopAfter) {
            stopPosted = Clock::now();
            MainForm->B_STOP->PostClick();
        }
    });
    // Through the fill button, as the user starts it: the file name is the field's, the count the spin box's.
    MainForm->Edit2->SetText(file);
    MainForm->SpinEdit1->SetValue(chunks);
    const auto start = Clock::now();
    MainForm->B_Fill->Click();
    const auto end = Clock::now();
    run.seconds = Seconds(end - start);
    if (stopLatency != nullptr) *stopLatency = Seconds(end - stopPosted);
    run.finished = MainForm->Memo1->Lines()[MainForm->Memo1->Lines().Count() - 1] == "... finished";
    plat::SetMessagePump([] { widgets::Application.ProcessMessages(); });
    return run;
}

double DdFill(const std::string& file, int chunks) {
    const std::string of = "of=" + file, count = "count=" + std::to_string(chunks);
    const char* argv[] = {"dd",           "if=/dev/zero", of.c_str(),    "bs=1M", count.c_str(),
                          "oflag=append", "conv=notrunc", "status=none", nullptr};
    pid_t pid = 0;
    const auto start = Clock::now();
    if (posix_spawnp(&pid, "dd", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double s = Seconds(Clock::now() - start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

void FillMemo(int lines) {
    auto& memo = MainForm->Memo1->Lines();
    memo.Clear();
    for (int i = 0; i < lines; ++i) memo.Add("line " + std::to_string(i) + " of the output pane, long enough to wrap?");
    for (int i = 0; i < 20; ++i) widgets::Application.ProcessMessages();
}

int BenchDir(const std::string& dir, int chunks, int rounds) {
    const std::string file = (fs::path(dir) / "korrimel-bench.bin").string();
    const double mb = chunks;
    std::vector<double> ours, dd;
    std::printf("\n%s (%s), %d chunks of 1 MB, %d rounds alternating\n", dir.c_str(), FsKind(dir).c_str(), chunks,
                rounds);
    for (int r = 0; r < rounds; ++r) {
        for (int side = 0; side < 2; ++side) {
            fs::remove(file);
            ::sync();
            if ((side == 0) == (r % 2 == 0)) {
                FillMemo(0);
                const FillRun run = OurFill(file, chunks);
                if (!run.finished) {
                    std::fprintf(stderr, "our fill did not finish in %s\n", dir.c_str());
                    return 1;
                }
                ours.push_back(mb / run.seconds);
            } else {
                const double s = DdFill(file, chunks);
                if (s < 0) {
                    std::fprintf(stderr, "dd failed in %s\n", dir.c_str());
                    return 1;
                }
                dd.push_back(mb / s);
            }
        }
    }
    const double o = Median(ours), d = Median(dd);
    // dd's time per chunk is the plain cost of writing one: what the event pass is held against.
    const double chunkWrite = 1.0 / d;
    std::printf("  throughput: ours %.0f MB/s, dd %.0f MB/s, ours/dd %.3f (target >= 0.97)\n", o, d, o / d);
    std::printf("  one chunk's write (dd): %.1f us\n", chunkWrite * 1e6);

    // The event pass per chunk during a real fill, with the pane nearly empty and with 10,000 lines in it;
    // the median of three fills, each averaged over all its chunks.
    for (int lines : {0, 10000}) {
        std::vector<double> passes;
        for (int i = 0; i < 3; ++i) {
            fs::remove(file);
            FillMemo(lines);
            const FillRun run = OurFill(file, chunks);
            passes.push_back(run.pumpSeconds / run.passes);
        }
        const double pass = Median(passes);
        std::printf(
            "  event pass, %5d lines in the pane: %.2f us per chunk, %.2f%% of a chunk's write (target < 2%%)\n", lines,
            pass * 1e6, 100 * pass / chunkWrite);
    }

    // STOP posted while chunk k is written, until the filler has returned.
    std::vector<double> latencies;
    for (int k : {5, 50, 500}) {
        if (k > chunks) break;
        fs::remove(file);
        FillMemo(0);
        double latency = 0;
        OurFill(file, chunks, k - 1, &latency);
        if (fs::file_size(file) != static_cast<uintmax_t>(k) * FillChunkSize) {
            std::fprintf(stderr, "STOP at chunk %d left %ju bytes\n", k, static_cast<uintmax_t>(fs::file_size(file)));
            return 1;
        }
        latencies.push_back(latency);
    }
    const double worst = *std::max_element(latencies.begin(), latencies.end());
    std::printf("  STOP latency: median %.2f ms, worst %.2f ms, limit %.2f ms (one chunk + 5 ms)\n",
                Median(latencies) * 1e3, worst * 1e3, (chunkWrite + 0.005) * 1e3);
    fs::remove(file);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int chunks = 1024, rounds = 5;
    std::vector<std::string> dirs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--chunks") == 0 && i + 1 < argc) {
            chunks = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else {
            dirs.push_back(argv[i]);
        }
    }
    if (dirs.empty() || chunks < 1 || rounds < 1) {
        std::fprintf(stderr, "usage: %s [--chunks N] [--rounds R] DIR...\n", argv[0]);
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);

    plat::BindDiskQueries();
    widgets::Application.Initialize();
    widgets::Application.CreateForm(MainForm);
    MainForm->Show();
    for (int i = 0; i < 20; ++i) widgets::Application.ProcessMessages();

    // The event pass on its own, with nothing written in between.
    {
        constexpr int kPasses = 20000;
        const auto t0 = Clock::now();
        for (int i = 0; i < kPasses; ++i) widgets::Application.ProcessMessages();
        std::printf("idle event pass on its own: %.2f us\n", Seconds(Clock::now() - t0) / kPasses * 1e6);
    }

    int rc = 0;
    for (const auto& dir : dirs) rc |= BenchDir(dir, chunks, rounds);
    widgets::Application.DestroyForms();
    return rc;
}
