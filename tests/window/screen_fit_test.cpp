// The window on the screen it opens on: the placement rule over a table of screens, and what the toolkit shows.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "tests/window/shown_geometry.h"
#include "ui/main_form_layout.h"
#include "window_fixture.h"

namespace {

using widgets::Rect;

struct PlacementCase {
    const char* name;
    int screenDpi, frameWidth, frameHeight;
    Rect workArea;
    int dpi;  // expected
    Rect window;
};

// The main form's stored place and client size, 227,107 and 726x427, on common screens. The expected dpi is the
// largest d up to the screen's with 726*d <= (work width - frame)*96 and 427*d <= (work height - frame)*96, or 96.
constexpr PlacementCase kPlacements[] = {
    {"Fits96On1280x1024", 96, 8, 27, {0, 0, 1280, 1024}, 96, {227, 107, 734, 454}},
    {"Fits144On1280x1024MovedLeft", 144, 8, 27, {0, 0, 1280, 1024}, 144, {183, 161, 1097, 668}},
    {"Shrunk144On1024x768", 144, 8, 27, {0, 0, 1024, 768}, 134, {3, 145, 1021, 623}},
    {"Shrunk192On800x600", 192, 8, 27, {0, 0, 800, 600}, 104, {5, 110, 795, 490}},
    {"Shrunk192ByTheHeightAboveATaskbar", 192, 12, 38, {0, 0, 1280, 994}, 167, {5, 186, 1275, 781}},
    {"NeverBelow96On640x480", 96, 8, 27, {0, 0, 640, 480}, 96, {0, 26, 640, 454}},
    {"NeverBelow96At144On640x480", 144, 8, 27, {0, 0, 640, 480}, 96, {0, 26, 640, 454}},
    {"MovedOntoAMonitorLeftOfTheFirst", 144, 0, 0, {-1280, 40, 1280, 984}, 144, {-1089, 161, 1089, 641}},
    {"SmallerToolkitScaleKept", 72, 0, 0, {0, 0, 800, 600}, 72, {170, 80, 545, 320}},
    {"Fits96On800x600MovedLeft", 96, 8, 27, {0, 0, 800, 600}, 96, {66, 107, 734, 454}},
};

std::string Text(const Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class PlaceFormTest : public ::testing::TestWithParam<PlacementCase> {};

// Catches a window that leaves the screen, a scale that is not the largest that fits (or falls below the layout's
// own size), and a change of place or size where the window fits as it is.
TEST_P(PlaceFormTest, LargestDpiThatFitsAtItsStoredPlace) {
    const PlacementCase& c = GetParam();
    const widgets::FormPlacement placement =
        widgets::PlaceForm(227, 107, 726, 427, c.screenDpi, c.frameWidth, c.frameHeight, c.workArea);
    EXPECT_EQ(placement.dpi, c.dpi);
    EXPECT_EQ(placement.window, c.window) << Text(placement.window);
}

INSTANTIATE_TEST_SUITE_P(ScreenFit, PlaceFormTest, ::testing::ValuesIn(kPlacements),
                         [](const auto& info) { return std::string(info.param.name); });

bool Inside(const Rect& inner, const Rect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.left + inner.width <= outer.left + outer.width &&
           inner.top + inner.height <= outer.top + outer.height;
}

using ScreenFitWindow = WindowTest;

// A layout length at a dpi as the rule says it: value * dpi / 96, halves rounded away from zero (not the code's own
// helper, so that a fault there cannot agree with itself).
int AtDpi(int value, int dpi) { return static_cast<int>(std::lround(value * dpi / 96.0)); }

// Catches a control cut off by the client area's edge or the screen's (STOP, the file name, the MByte box at a high
// scale on a small screen), a scale that is not the largest that fits, and a window changed where it fits. Read
// from the toolkit: every widget or child window it shows, against the client area and the screen's work area.
// Run on the screens of the test runs: 96 dpi and Qt's offscreen 800x600 in every run, and scaled (QT_SCALE_FACTOR,
// Wine's LogPixels) on small screens in runs of their own.
TEST_F(ScreenFitWindow, EveryControlInsideTheClientAreaAndTheWindowOnTheScreen) {
    form_->Show();
    widgets::Application.ProcessMessages();
    const ShownGeometry shown = ReadShownGeometry(*form_);
    const auto& row = ui::MainFormLayout().front();
    EXPECT_TRUE(Inside(shown.window, shown.workArea))
        << "window " << Text(shown.window) << ", work area " << Text(shown.workArea);
    EXPECT_TRUE(Inside(shown.client, shown.window))
        << "client area " << Text(shown.client) << ", window " << Text(shown.window);
    ASSERT_GE(shown.shown.size(), 11u);
    for (const auto& [name, rect] : shown.shown)
        EXPECT_TRUE(Inside(rect, shown.client))
            << name << " at " << Text(rect) << ", client area " << Text(shown.client);

    // The client area at the toolkit's own scale where the window so scaled fits; otherwise the largest that fits.
    const int toolkitDpi = shown.screenDpi * 96 / shown.unitDpi;
    const int frameWidth = shown.window.width - shown.client.width;
    const int frameHeight = shown.window.height - shown.client.height;
    const int width = AtDpi(row.clientWidth, toolkitDpi);
    const int height = AtDpi(row.clientHeight, toolkitDpi);
    if (width + frameWidth <= shown.workArea.width && height + frameHeight <= shown.workArea.height) {
        EXPECT_EQ(shown.client.width, width);
        EXPECT_EQ(shown.client.height, height);
    } else {
        // Never below the layout's own size (a unit's rounding aside); one dpi more would not fit.
        EXPECT_GE(shown.client.width * shown.unitDpi, row.clientWidth * 96 - shown.unitDpi);
        EXPECT_GE(shown.client.height * shown.unitDpi, row.clientHeight * 96 - shown.unitDpi);
        const int stepWidth = row.clientWidth / shown.unitDpi + 2, stepHeight = row.clientHeight / shown.unitDpi + 2;
        EXPECT_TRUE(shown.client.width + stepWidth + frameWidth > shown.workArea.width ||
                    shown.client.height + stepHeight + frameHeight > shown.workArea.height)
            << "client area " << Text(shown.client) << " could be larger in the work area " << Text(shown.workArea);
    }
}

}  // namespace
