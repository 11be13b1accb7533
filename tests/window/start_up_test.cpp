// Start-up as main() does it, then the window used: what only the start-up's wiring makes work.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dummy_file_filler.h"
#include "tests/window/start_up_fixture.h"

namespace {

// Catches a start-up that does not make the window's event pass the fill's message pump (in the real program STOP
// would never run during a fill): a STOP click posted as a fill starts is delivered in its first event pass.
TEST_F(StartUpTest, StopPostedAsAFillStartsIsDeliveredDuringIt) {
    MainForm->SpinEdit1->SetValue(40);
    // STOP is disabled until the fill has started; the click waits in the queue for the next event pass.
    MainForm->B_STOP->PostClick();
    MainForm->B_Fill->Click();
    EXPECT_EQ(LastLine(), "... stopped") << "the STOP click posted as the fill started was not delivered during it";
    EXPECT_EQ(DummySize(), 1048576u);
}

// Catches a start-up that does not bind the 64-bit free-space query: every report would say it cannot read the
// free space.
TEST_F(StartUpTest, ReportHasTheSixtyFourBitFigure) {
    MainForm->Button2->Click();
    const std::vector<std::string> lines = MainForm->Memo1->Lines().ToVector();
    ASSERT_GE(lines.size(), 6u);
    // "GetDiskFreeSpaceEx:", the figure right-aligned, " Bytes"; a failed query shows -1.
    const std::string prefix = "GetDiskFreeSpaceEx: ", suffix = " Bytes";
    ASSERT_TRUE(lines[2].starts_with(prefix) && lines[2].ends_with(suffix)) << lines[2];
    const std::string figure = lines[2].substr(prefix.size(), lines[2].size() - prefix.size() - suffix.size());
    EXPECT_EQ(figure.find_first_not_of(' '), figure.find_first_of("0123456789")) << lines[2];
    EXPECT_EQ(figure.find_last_not_of("0123456789"), figure.find_first_of("0123456789") - 1) << lines[2];
    EXPECT_TRUE(lines[5].ends_with(" KByte")) << lines[5];
}

}  // namespace
