// The pane's lines while a fill runs: collected and put in at a bounded rate, yet never lost, reordered,
// missing from a read or left out of the widget once the handler has returned.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/free_space_report.h"
#include "tests/fake_disk.h"
#include "tests/lines_pane.h"
#include "tests/window/toolkit_view.h"
#include "tests/window/window_fixture.h"
#include "ui/main_form_layout.h"

namespace {

struct IntervalCase {
    const char* name;
    std::chrono::milliseconds interval;
    bool insertsDuringFill;  // whether an event pass of a fill puts lines in
};
// Both ends of the rule: every pass inserts, or only the handler's return and reads do.
constexpr IntervalCase kIntervals[] = {
    {"EveryPass", std::chrono::milliseconds(0), true},
    {"OnlyReturnAndReads", std::chrono::hours(10), false},
};

void PrintTo(const IntervalCase& c, std::ostream* os) { *os << c.name; }

class MemoLinesTest : public WindowTest, public ::testing::WithParamInterface<IntervalCase> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        widgets::TStrings::SetInsertInterval(GetParam().interval, 0);
    }
    void TearDown() override {
        widgets::TStrings::SetInsertInterval(widgets::TStrings::kInsertInterval, widgets::TStrings::kInsertCostMultiple);
        WindowTest::TearDown();
    }
};

// The lines a fill adds up to its progress line for `mb`, and its last line when there is one.
std::vector<std::string> FillLines(int mb, const char* last = nullptr) {
    std::vector<std::string> lines{"Filling Dummy-File..."};
    for (int i = 10; i <= mb; i += 10) lines.push_back(std::to_string(i) + " MB ...");
    if (last != nullptr) lines.push_back(last);
    return lines;
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (&line == &lines.front() ? "" : "\n") + line;
    return text;
}

// Catches a read during a fill that misses the lines still collected, for each way the pane is read.
// A progress line is added after the pass of its chunk, so each read below has one waiting.
TEST_P(MemoLinesTest, EveryReadDuringAFillSeesEveryLine) {
    ShowWithFileInFolder();
    form_->SpinEdit1->SetValue(45);
    const std::vector<std::string>& help = ui::HelpLines();
    widgets::TStrings& lines = form_->Memo1->Lines();
    int count = 0;
    std::string line, text;
    std::vector<std::string> vector;
    // Counted in chunks: a long wait for the device gives the window passes of its own between two chunks.
    DuringFill([&](int) {
        if (chunkPasses_ == 12) count = lines.Count();
        if (chunkPasses_ == 22) line = lines[static_cast<int>(help.size()) + 2];
        if (chunkPasses_ == 32) vector = lines.ToVector();
        if (chunkPasses_ == 42) text = form_->Memo1->Text();
    });
    form_->B_Fill->Click();
    EXPECT_EQ(count, static_cast<int>(help.size()) + 2);
    EXPECT_EQ(line, "20 MB ...");
    EXPECT_EQ(vector, Concat(help, FillLines(30)));
    EXPECT_EQ(text, Joined(Concat(help, FillLines(40))));
    EXPECT_EQ(lines.ToVector(), Concat(help, FillLines(45, "... finished")));
}

// Catches lines that never show while a fill runs, or show at every pass when they should wait; and lines
// left out of the widget when the fill or a report has returned, where no read would put them in.
TEST_P(MemoLinesTest, LinesGoInWhenDueAndAllByTheHandlersReturn) {
    FakeDisk disk;
    FakeDisk::SetFreeBytes(5ull << 30);
    ShowWithFileInFolder();
    form_->SpinEdit1->SetValue(25);
    bool shownDuringFill = false;
    // Counted in chunks: a long wait for the device gives the window passes of its own between two chunks.
    DuringFill([&](int) {
        if (chunkPasses_ == 12) shownDuringFill = ShownText(*form_->Memo1).find("10 MB ...") != std::string::npos;
    });
    form_->B_Fill->Click();
    EXPECT_EQ(shownDuringFill, GetParam().insertsDuringFill);
    EXPECT_EQ(ShownText(*form_->Memo1), Joined(Concat(ui::HelpLines(), FillLines(25, "... finished"))));

    form_->Button2->Click();
    LinesPane report;
    ReportFreeSpace(form_->DriveComboBox1->Drive(), report);
    EXPECT_EQ(ShownText(*form_->Memo1), Joined(report.lines));
}

// Catches fill lines collected before a report that come back after it, or later fill lines lost with them.
TEST_P(MemoLinesTest, ReportInTheMiddleOfAFillKeepsTheOrder) {
    FakeDisk disk;
    FakeDisk::SetFreeBytes(5ull << 30);
    ShowWithFileInFolder();
    form_->SpinEdit1->SetValue(35);
    bool posted = false;
    DuringFill([&](int) {
        // "10 MB ..." is waiting when the report clears the pane; counted in chunks, and posted once.
        if (chunkPasses_ == 11 && !posted) form_->Button2->PostClick();
        posted = posted || chunkPasses_ == 11;
    });
    form_->B_Fill->Click();
    LinesPane report;
    ReportFreeSpace(form_->DriveComboBox1->Drive(), report);
    const std::vector<std::string> expected = Concat(report.lines, {"20 MB ...", "30 MB ...", "... finished"});
    EXPECT_EQ(ShownText(*form_->Memo1), Joined(expected));
    EXPECT_EQ(form_->Memo1->Lines().ToVector(), expected);
}

class SlowMemoTest : public WindowTest {
protected:
    void TearDown() override {
        widgets::TStrings::SetInsertInterval(widgets::TStrings::kInsertInterval, widgets::TStrings::kInsertCostMultiple);
        WindowTest::TearDown();
    }
};

// Catches a slow display's insertions coming as often as cheap ones, each of them time the drive waits for the
// window; and lines lost or reordered on the way.
TEST_F(SlowMemoTest, SlowInsertionsWaitManyTimesTheirCostWhileAFillRuns) {
    ShowWithFileInFolder();
    // No interval of its own: only the insertions' cost spaces them.
    widgets::TStrings::SetInsertInterval(std::chrono::milliseconds(0), widgets::TStrings::kInsertCostMultiple);
    constexpr std::chrono::milliseconds kCost{12};
    std::vector<std::chrono::steady_clock::time_point> starts;
    SlowDownInsertions(*form_->Memo1, kCost, [&] {
        if (FillRunning) starts.push_back(std::chrono::steady_clock::now());
    });
    // Chunks at a slow drive's pace, until four insertions have gone in. The system's own drawing adds to their
    // cost, under Wine 20 to 60 ms, so that the waits grow to seconds: the fill has time for up to 400 chunks.
    form_->SpinEdit1->SetValue(400);
    DuringFill([&](int) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (starts.size() == 4) form_->B_STOP->PostClick();
    });
    form_->B_Fill->Click();
    // Without the stretch, each line would go in at the pass after it, ten chunks (about 220 ms) apart.
    ASSERT_GE(starts.size(), 4u) << "too few insertions during the fill to tell";
    // The cost is averaged, half the last insertion and half what it was: after three slow ones it is at least
    // 7/8 of theirs, so the wait at least 7/8 of the multiple.
    for (std::size_t k = 3; k < starts.size(); ++k)
        EXPECT_GE(starts[k] - starts[k - 1], kCost * widgets::TStrings::kInsertCostMultiple * 7 / 8)
            << "insertion " << k;
    // Every line, in order, and all of them in the widget.
    const std::size_t progress = form_->Memo1->Lines().ToVector().size() - ui::HelpLines().size() - 2;
    EXPECT_EQ(ShownText(*form_->Memo1),
              Joined(Concat(ui::HelpLines(), FillLines(static_cast<int>(progress) * 10, "... stopped"))));
}

// The wait after an insertion: the interval, or a multiple of a slow insertion's cost, but never past the longest.
TEST(InsertWait, IntervalOrAMultipleOfTheCostUpToTheLongest) {
    using std::chrono::milliseconds;
    struct Case {
        milliseconds interval;
        int multiple;
        milliseconds cost;
        milliseconds wait;
    };
    const Case cases[] = {
        {milliseconds(250), 40, milliseconds(2), milliseconds(250)},     // a cheap insertion
        {milliseconds(250), 40, milliseconds(25), milliseconds(1000)},   // Wine's themed scroll bar
        {milliseconds(250), 40, milliseconds(900), milliseconds(2000)},  // never held longer than the longest
        {milliseconds(250), 0, milliseconds(900), milliseconds(250)},    // stretch turned off
        {std::chrono::hours(10), 40, milliseconds(900), std::chrono::hours(10)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(widgets::TStrings::InsertWait(c.interval, c.multiple, c.cost), c.wait)
            << c.interval.count() << " ms, " << c.multiple << " x " << c.cost.count() << " ms";
}

INSTANTIATE_TEST_SUITE_P(Pane, MemoLinesTest, ::testing::ValuesIn(kIntervals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
