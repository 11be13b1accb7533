// The main window through our widget layer: layout, help text, the report, the fill and its STOP, the close rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "core/dummy_file_filler.h"
#include "core/free_space_report.h"
#include "platform/drives.h"
#include "tests/fake_disk.h"
#include "tests/lines_pane.h"
#include "tests/window/window_fixture.h"
#include "ui/main_form_layout.h"

namespace {

constexpr std::uintmax_t kChunk = FillChunkSize;

struct ControlCase {
    const char* name;
    widgets::Rect bounds;
    const char* text;
    bool enabled;
    int tabOrder;
};

// The designer's table, written out again so that a slip in the stored layout shows.
constexpr ControlCase kControls[] = {
    {"Panel2", {0, 0, 726, 81}, "", true, 1},
    {"Panel1", {0, 81, 726, 346}, "Panel1", true, 0},
    {"Memo1", {1, 1, 724, 344}, nullptr, true, 0},
    {"Button2", {8, 16, 161, 25}, "&Test Free Space on Drive:", true, 0},
    {"DriveComboBox1", {176, 19, 145, 19}, nullptr, true, 1},
    {"B_Fill", {352, 16, 129, 25}, "&Fill Dummy-File with:", true, 2},
    {"Label1", {352, 52, 42, 13}, "Filename", true, -1},
    {"Edit2", {408, 48, 193, 21}, "C:\\X.TXT", false, 3},
    {"Label2", {488, 20, 33, 13}, "&MByte:", true, -1},
    {"SpinEdit1", {528, 16, 73, 22}, "0", true, 4},
    {"B_STOP", {616, 16, 75, 25}, "&STOP", false, 5},
};

void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }

class ControlLayoutTest : public WindowTest, public ::testing::WithParamInterface<ControlCase> {};

// A control misplaced, mislabelled, wrongly enabled or out of the tab order.
TEST_P(ControlLayoutTest, MatchesTheDesignerTable) {
    const ControlCase& c = GetParam();
    widgets::TControl* control = form_->FindControl(c.name);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->BoundsRect(), c.bounds);
    if (c.text != nullptr) {
        EXPECT_EQ(control->Text(), c.text);
    }
    EXPECT_EQ(control->Enabled(), c.enabled);
    EXPECT_EQ(control->TabOrder(), c.tabOrder);
}

INSTANTIATE_TEST_SUITE_P(MainForm, ControlLayoutTest, ::testing::ValuesIn(kControls),
                         [](const auto& info) { return std::string(info.param.name); });

// The window's caption, client size and where it opens.
TEST_F(WindowTest, FormHasItsCaptionAndClientSize) {
    EXPECT_EQ(form_->Text(), "Test Korrimel V0.4 (Ardeno 12/2002)");
    EXPECT_EQ(form_->ClientWidth(), 726);
    EXPECT_EQ(form_->ClientHeight(), 427);
    EXPECT_EQ(form_->Controls().size(), 2u);
    EXPECT_EQ(form_->Memo1->Parent(), form_->Panel1);
    EXPECT_EQ(form_->B_STOP->Parent(), form_->Panel2);
}

// The top panel keeps its height on a resize and the pane takes the rest.
TEST_F(WindowTest, ResizeKeepsTheTopPanelAndGrowsThePane) {
    form_->Show();
    const widgets::Rect outer = form_->BoundsRect();
    form_->SetBoundsRect({outer.left, outer.top, outer.width + 200, outer.height + 150});
    widgets::Application.ProcessMessages();
    const int w = form_->ClientWidth(), h = form_->ClientHeight();
    EXPECT_EQ(w, 926);
    EXPECT_EQ(h, 577);
    EXPECT_EQ(form_->Panel2->BoundsRect(), (widgets::Rect{0, 0, w, 81}));
    EXPECT_EQ(form_->Panel1->BoundsRect(), (widgets::Rect{0, 81, w, h - 81}));
    EXPECT_EQ(form_->Memo1->BoundsRect(), (widgets::Rect{1, 1, w - 2, h - 83}));
    EXPECT_EQ(form_->B_STOP->BoundsRect(), (widgets::Rect{616, 16, 75, 25}));
}

// The pane starts with the 23 help lines, the trailing blanks of lines 4 and 23 included.
TEST_F(WindowTest, PaneStartsWithTheHelpText) {
    const std::vector<std::string> lines = form_->Memo1->Lines().ToVector();
    ASSERT_EQ(lines.size(), 23u);
    EXPECT_EQ(lines, ui::HelpLines());
    EXPECT_EQ(lines[0], "Hi,");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[3], "displays the result of the \"GetDiskFreeSpace\" and the ");
    EXPECT_EQ(lines[14], "IMPORTANT: Be sure to check the drive, where the BDE \"Private Directory\" resides.");
    EXPECT_EQ(lines[22], " ");
}

// The help lines of our own must not point at a real address or site.
TEST_F(WindowTest, ContactLinesUseReservedNames) {
    EXPECT_NE(ui::HelpLines()[20].find(".invalid"), std::string::npos);
    EXPECT_NE(ui::HelpLines()[21].find(".example"), std::string::npos);
}

// An empty first line after a clear is kept as a line, not swallowed by the empty pane.
TEST_F(WindowTest, PaneKeepsEmptyLines) {
    widgets::TStrings& lines = form_->Memo1->Lines();
    lines.Clear();
    EXPECT_EQ(lines.Count(), 0);
    lines.Add("");
    lines.Add("x");
    lines.Add("");
    EXPECT_EQ(lines.ToVector(), (std::vector<std::string>{"", "x", ""}));
}

// Before the window is shown the file name is the designer's; showing it raises the drive change once.
TEST_F(WindowTest, FirstShowSetsTheFileNameFromTheCurrentDrive) {
    EXPECT_EQ(form_->Edit2->Text(), "C:\\X.TXT");
    form_->Show();
    EXPECT_EQ(form_->DriveComboBox1->Drive(), currentAtCreate_);
    EXPECT_EQ(form_->Edit2->Text(), std::string(1, currentAtCreate_) + ":\\X.BIN");
    form_->Edit2->SetText("kept");
    form_->Show();
    EXPECT_EQ(form_->Edit2->Text(), "kept");
}

// Entries show letter and mount point; picking another drive renames the dummy file.
TEST_F(WindowTest, DriveListAndPickingADrive) {
    const std::vector<plat::DriveEntry>& drives = drivesAtCreate_;
    const std::vector<std::string> items = form_->DriveComboBox1->Items();
    ASSERT_EQ(items.size(), drives.size());
    for (std::size_t i = 0; i < drives.size(); ++i)
        EXPECT_EQ(items[i], std::string(1, drives[i].letter) + ": " + drives[i].location) << i;
    form_->Show();
    form_->DriveComboBox1->SetDrive('C');
    EXPECT_EQ(form_->Edit2->Text(), "c:\\X.BIN");
    if (drives.size() > 1) {
        form_->DriveComboBox1->SetDrive(drives.back().letter);
        EXPECT_EQ(form_->Edit2->Text(), std::string(1, drives.back().letter) + ":\\X.BIN");
    }
}

// The test button replaces the help text with the report on the selected drive.
TEST_F(WindowTest, TestButtonReplacesHelpWithReport) {
    FakeDisk disk;
    FakeDisk::SetFreeBytes(4294967296ull + 700ull * 1048576ull);
    form_->Show();
    form_->DriveComboBox1->SetDrive('c');
    LinesPane expected;
    ReportFreeSpace('c', expected);
    form_->Button2->Click();
    EXPECT_EQ(FakeDisk::Answers().lastRoot, "c:\\");
    EXPECT_EQ(form_->Memo1->Lines().ToVector(), expected.lines);
    EXPECT_NE(expected.lines, ui::HelpLines());
}

// A fill of 25 chunks: its lines after what the pane held, and the file 25 MB long; the window idle after.
TEST_F(WindowTest, FillOf25WritesLinesAndFile) {
    ShowWithFileInFolder();
    form_->SpinEdit1->SetValue(25);
    bool busyDuringFill = false;
    std::vector<std::uintmax_t> sizes;
    DuringFill([&](int) {
        busyDuringFill = !form_->B_Fill->Enabled() && form_->B_STOP->Enabled() &&
                         widgets::Screen.Cursor() == widgets::crHourGlass && FillRunning;
        sizes.push_back(DummySize());
    });
    form_->B_Fill->Click();
    std::vector<std::string> lines = form_->Memo1->Lines().ToVector();
    ASSERT_EQ(lines.size(), 27u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 23, lines.end()),
              (std::vector<std::string>{"Filling Dummy-File...", "10 MB ...", "20 MB ...", "... finished"}));
    EXPECT_EQ(DummySize(), 25 * kChunk);
    // One event pass after each chunk; where the file's flush at the end waits for the disk, the window goes on
    // handling its events (more passes, all after the last chunk).
    ASSERT_GE(sizes.size(), 25u);
    for (std::size_t i = 0; i < sizes.size(); ++i)
        EXPECT_EQ(sizes[i], std::min<std::uintmax_t>(i + 1, 25) * kChunk) << "pass " << i + 1;
    EXPECT_EQ(chunkPasses_, 25);
    EXPECT_TRUE(busyDuringFill);
    EXPECT_TRUE(Idle());
}

// STOP clicked while chunk k is written is handled in the following pass: k chunks, "... stopped", idle again.
TEST_F(WindowTest, StopDuringFillEndsAfterTheCurrentChunk) {
    ShowWithFileInFolder();
    form_->SpinEdit1->SetValue(25);
    DuringFill([&](int pass) {
        if (pass == 10) form_->B_STOP->PostClick();
    });
    form_->B_Fill->Click();
    const std::vector<std::string> lines = form_->Memo1->Lines().ToVector();
    EXPECT_EQ(lines.back(), "... stopped");
    EXPECT_EQ(lines[lines.size() - 2], "Filling Dummy-File...");  // no "10 MB ..." for the stopped chunk
    EXPECT_EQ(DummySize(), 10 * kChunk);
    EXPECT_TRUE(Idle());
}

// A second fill grows the file again; a click on the disabled STOP, when idle, does nothing.
TEST_F(WindowTest, SecondFillAppendsAndIdleStopIsInert) {
    ShowWithFileInFolder();
    form_->SpinEdit1->SetValue(3);
    form_->B_Fill->Click();
    form_->B_STOP->Click();
    form_->B_STOP->PostClick();
    widgets::Application.ProcessMessages();
    form_->B_Fill->Click();
    EXPECT_EQ(DummySize(), 6 * kChunk);
    EXPECT_EQ(form_->Memo1->Lines().ToVector().back(), "... finished");
}

// The test button works inside a fill: the report clears the pane and later fill lines follow it.
TEST_F(WindowTest, TestButtonDuringFill) {
    FakeDisk disk;
    FakeDisk::SetFreeBytes(5ull << 30);
    ShowWithFileInFolder();
    form_->SpinEdit1->SetValue(12);
    DuringFill([&](int pass) {
        if (pass == 2) form_->Button2->PostClick();
    });
    form_->B_Fill->Click();
    LinesPane report;
    ReportFreeSpace(form_->DriveComboBox1->Drive(), report);
    std::vector<std::string> expected = report.lines;
    expected.push_back("10 MB ...");
    expected.push_back("... finished");
    EXPECT_EQ(form_->Memo1->Lines().ToVector(), expected);
    EXPECT_EQ(DummySize(), 12 * kChunk);
}

// A drive change or a new count during a fill applies to the next fill only.
TEST_F(WindowTest, DriveAndCountChangesDuringFillWaitForTheNextFill) {
    ShowWithFileInFolder();
    form_->SpinEdit1->SetValue(4);
    char other = 0;
    for (const plat::DriveEntry& drive : drivesAtCreate_)
        if (drive.letter != form_->DriveComboBox1->Drive()) other = drive.letter;
    DuringFill([&](int pass) {
        if (pass != 1) return;
        form_->SpinEdit1->SetValue(1000);
        if (other != 0) form_->DriveComboBox1->SetDrive(other);
    });
    form_->B_Fill->Click();
    EXPECT_EQ(DummySize(), 4 * kChunk);
    if (other != 0) {
        EXPECT_EQ(form_->Edit2->Text(), std::string(1, other) + ":\\X.BIN");
    }
}

struct SpinTextCase {
    const char* label;
    const char* text;
};
constexpr SpinTextCase kNoNumber[] = {{"Letters", "abc"}, {"Empty", ""}, {"OutOfRange", "99999999999"}};

void PrintTo(const SpinTextCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class SpinTextFillTest : public WindowTest, public ::testing::WithParamInterface<SpinTextCase> {};

// A box that does not hold a 32-bit integer fills 0 chunks: the file is created empty.
TEST_P(SpinTextFillTest, FillsNothing) {
    ShowWithFileInFolder();
    form_->SpinEdit1->SetText(GetParam().text);
    form_->B_Fill->Click();
    const std::vector<std::string> lines = form_->Memo1->Lines().ToVector();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Filling Dummy-File...");
    EXPECT_EQ(lines.back(), "... finished");
    // Nothing written; an event pass may still run while the empty file is flushed.
    EXPECT_EQ(DummySize(), 0u);
}

INSTANTIATE_TEST_SUITE_P(MainForm, SpinTextFillTest, ::testing::ValuesIn(kNoNumber),
                         [](const auto& info) { return std::string(info.param.label); });

// Closing during a fill keeps the window up until the fill ends, then it closes; no dialog, no lost chunk.
TEST_F(WindowTest, CloseDuringFillWaitsForTheFill) {
    ShowWithFileInFolder();
    form_->SpinEdit1->SetValue(5);
    bool upAfterClose = false;
    DuringFill([&](int pass) {
        if (pass == 2) form_->Close();
        if (pass == 4) upAfterClose = form_->Visible() && widgets::Application.Terminated();
    });
    form_->B_Fill->Click();
    EXPECT_TRUE(upAfterClose);
    EXPECT_EQ(form_->Memo1->Lines().ToVector().back(), "... finished");
    EXPECT_EQ(DummySize(), 5 * kChunk);
    EXPECT_FALSE(form_->Visible());
    EXPECT_TRUE(widgets::Application.Terminated());
}

// A close while nothing runs closes at once.
TEST_F(WindowTest, CloseWhenIdleClosesAtOnce) {
    form_->Show();
    form_->Close();
    EXPECT_FALSE(form_->Visible());
    EXPECT_TRUE(widgets::Application.Terminated());
}

// A fill into a folder that does not exist reports the error and leaves the window idle.
TEST_F(WindowTest, FillIntoMissingFolderReportsError) {
    form_->Show();
    form_->Edit2->SetText((folder_ / "missing" / "X.BIN").string());
    form_->SpinEdit1->SetValue(2);
    form_->B_Fill->Click();
    EXPECT_EQ(form_->Memo1->Lines().ToVector().back(), "... ERROR");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "missing"));
    EXPECT_TRUE(Idle());
}

}  // namespace
