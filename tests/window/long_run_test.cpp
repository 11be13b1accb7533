// Fills as a user meets them: one stopped halfway and resumed, and fills after faults.
#include <filesystem>
#include <string>
#include <vector>

#include "window_fixture.h"

namespace {

constexpr std::uintmax_t kChunk = 1048576;  // the design's chunk, not the code's

std::vector<std::string> LinesFrom(const std::vector<std::string>& all, std::size_t first) {
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
}

std::vector<std::string> ProgressLines(int upTo) {
    std::vector<std::string> lines{"Filling Dummy-File..."};
    for (int mb = 10; mb <= upTo; mb += 10) lines.push_back(std::to_string(mb) + " MB ...");
    return lines;
}

// Catches a stop or a resume that loses, repeats or half-writes a chunk over a fill of some length: 48 chunks,
// STOP in the pass after the 24th, then the other 24 as the user would type them.
TEST_F(WindowTest, FillStoppedHalfwayAndResumed) {
    ShowWithFileInFolder();
    form_->SpinEdit1->SetValue(48);
    // Counted in chunks: a long wait for the device gives the window passes of its own between two chunks.
    bool posted = false;
    DuringFill([&](int) {
        if (chunkPasses_ == 24 && !posted) form_->B_STOP->PostClick();
        posted = posted || chunkPasses_ == 24;
    });
    const std::size_t before = static_cast<std::size_t>(form_->Memo1->Lines().Count());
    form_->B_Fill->Click();
    std::vector<std::string> expected = ProgressLines(20);
    expected.push_back("... stopped");
    EXPECT_EQ(LinesFrom(form_->Memo1->Lines().ToVector(), before), expected);
    EXPECT_EQ(DummySize(), 24 * kChunk);
    EXPECT_TRUE(Idle());

    passes_ = 0;
    DuringFill([](int) {});
    form_->SpinEdit1->SetText("24");
    const std::size_t resumedAt = static_cast<std::size_t>(form_->Memo1->Lines().Count());
    form_->B_Fill->Click();
    expected = ProgressLines(20);
    expected.push_back("... finished");
    EXPECT_EQ(LinesFrom(form_->Memo1->Lines().ToVector(), resumedAt), expected);
    EXPECT_EQ(DummySize(), 48 * kChunk);
    EXPECT_TRUE(Idle());
}

// Catches a fault that leaves the window busy or the next fill blocked: after each way a fill can
// fail, the window is idle and a fill into a good place works.
TEST_F(WindowTest, AfterEveryFaultTheWindowIsIdleAndTheNextFillWorks) {
    ShowWithFileInFolder();
    const std::string good = DummyFile();
    std::filesystem::create_directory(folder_ / "dir.BIN");
    const std::vector<std::string> badNames = {
        (folder_ / "missing" / "X.BIN").string(),  // no such folder
        (folder_ / "dir.BIN").string(),            // a folder where the file should be
    };
    for (const std::string& bad : badNames) {
        form_->Edit2->SetText(bad);
        form_->SpinEdit1->SetValue(2);
        form_->B_Fill->Click();
        EXPECT_EQ(form_->Memo1->Lines().ToVector().back(), "... ERROR") << bad;
        EXPECT_TRUE(Idle()) << bad;

        form_->Edit2->SetText(good);
        const std::uintmax_t size = std::filesystem::exists(good) ? DummySize() : 0;
        form_->B_Fill->Click();
        EXPECT_EQ(form_->Memo1->Lines().ToVector().back(), "... finished") << bad;
        EXPECT_EQ(DummySize(), size + 2 * kChunk) << bad;
        EXPECT_TRUE(Idle()) << bad;
    }
}

}  // namespace
