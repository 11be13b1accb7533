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

constexpr std::uintmax_t kChunk = 1048576;  // the design's chunk, not the code's

// Catches a backend that builds a control otherwise than its layout row says: placed, sized, captioned or enabled
// differently, or the window with another caption or client size.
TEST_F(WindowTest, EveryControlIsBuiltAsItsLayoutRowSays) {
    for (const widgets::ControlRow& row : ui::MainFormLayout()) {
        const widgets::TControl* control = form_->FindControl(row.name);
        SCOPED_TRACE(row.name);
        EXPECT_EQ(control->Enabled(), row.enabled);
        switch (row.kind) {
            case widgets::ControlKind::Form:
                EXPECT_EQ(form_->ClientWidth(), row.clientWidth);
                EXPECT_EQ(form_->ClientHeight(), row.clientHeight);
                EXPECT_EQ(control->Text(), row.text);
                break;
            case widgets::ControlKind::Button:
            case widgets::ControlKind::Label:
            case widgets::ControlKind::Edit:
            case widgets::ControlKind::SpinEdit:
                EXPECT_EQ(control->Text(), row.text);
                [[fallthrough]];
            default:
                // Aligned controls take their place from their parent (see the resize test below).
                if (row.align == widgets::Align::None) {
                    EXPECT_EQ(control->BoundsRect(), row.bounds);
                }
                break;
        }
    }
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

// Catches a changed, lost or added line of the help text the pane starts with, the trailing blanks of lines 4
// and 23 included: all of it against the text as written in help_text.txt, which the smoke tests read too.
TEST_F(WindowTest, PaneStartsWithTheHelpText) { EXPECT_EQ(form_->Memo1->Lines().ToVector(), HelpTextAsWritten()); }

struct FirstFocusCase {
    const char* label;
    const char* disabled;  // a control disabled before the window is shown, or nullptr
    const char* focused;
};
constexpr FirstFocusCase kFirstFocus[] = {
    {"AsLaidOut", nullptr, "Memo1"},
    {"FirstStopDisabled", "Memo1", "Button2"},
};

void PrintTo(const FirstFocusCase& c, std::ostream* os) { *os << c.label; }

class FirstFocusTest : public WindowTest, public ::testing::WithParamInterface<FirstFocusCase> {};

// Catches a window that opens with no control to take the keys (or the wrong one): once shown, the first tab stop
// that can take the focus has it, before the toolkit has even made the window active.
TEST_P(FirstFocusTest, FirstTabStopThatCanTakeTheFocusHasIt) {
    if (GetParam().disabled != nullptr) form_->FindControl(GetParam().disabled)->SetEnabled(false);
    form_->Show();
    for (const char* name : {"Memo1", "Button2", "DriveComboBox1", "B_Fill", "SpinEdit1"})
        EXPECT_EQ(HasTheFormsFocus(*form_, *form_->FindControl(name)), std::string(name) == GetParam().focused) << name;
}

INSTANTIATE_TEST_SUITE_P(MainForm, FirstFocusTest, ::testing::ValuesIn(kFirstFocus),
                         [](const auto& info) { return std::string(info.param.label); });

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

// Catches a fill of 25 chunks that writes other lines or chunks than it should, a window that does not look busy
// while it runs (Fill disabled, STOP enabled, the hourglass as the toolkit shows it), or one that stays busy after.
TEST_F(WindowTest, FillOf25WritesLinesAndFile) {
    ShowWithFileInFolder();
    form_->SpinEdit1->SetValue(25);
    bool busyDuringFill = false;
    std::vector<std::uintmax_t> sizes;
    DuringFill([&](int) {
        busyDuringFill =
            !form_->B_Fill->Enabled() && form_->B_STOP->Enabled() && HourglassShownOver(*form_->Memo1) && FillRunning;
        sizes.push_back(DummySize());
    });
    form_->B_Fill->Click();
    std::vector<std::string> lines = form_->Memo1->Lines().ToVector();
    ASSERT_EQ(lines.size(), 27u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 23, lines.end()),
              (std::vector<std::string>{"Filling Dummy-File...", "10 MB ...", "20 MB ...", "... finished"}));
    EXPECT_EQ(DummySize(), 25 * kChunk);
    // An event pass after each chunk; where the file's flush at the end waits for the disk, or a chunk takes long on a
    // busy machine, the window has more passes while it waits. The drive may be writing the next chunk during a pass
    // already, never one after that, and never one past the count.
    ASSERT_GE(sizes.size(), 25u);
    for (std::size_t i = 0; i < sizes.size(); ++i)
        EXPECT_LE(sizes[i], std::min<std::uintmax_t>(i + 2, 25) * kChunk) << "pass " << i + 1;
    EXPECT_EQ(chunkPasses_, 25);
    EXPECT_TRUE(busyDuringFill);
    EXPECT_TRUE(Idle());
}

// STOP clicked while chunk k is written is handled in the following pass: k chunks, "... stopped", idle again.
TEST_F(WindowTest, StopDuringFillEndsAfterTheCurrentChunk) {
    ShowWithFileInFolder();
    form_->SpinEdit1->SetValue(25);
    // Counted in chunks: opening the file on a slow drive may give the window a pass before the first chunk.
    bool posted = false;
    DuringFill([&](int) {
        if (chunkPasses_ == 10 && !posted) form_->B_STOP->PostClick();
        posted = posted || chunkPasses_ == 10;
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

}  // namespace
