// Where the toolkit shows a form and what is inside it, read past the widget layer.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ui/widgets/widgets.h"

// In the toolkit's own screen coordinates (Win32: screen pixels; Qt: logical pixels).
struct ShownGeometry {
    widgets::Rect workArea;  // of the screen the form is on
    widgets::Rect window;    // the form's outer frame
    widgets::Rect client;    // its client area
    // How many screen pixels a unit of these coordinates is, as a dpi (Win32: 96; Qt: 96 times its pixel ratio), and
    // how the toolkit scales the 96-dpi layout on that screen, as a dpi (Win32: the screen's; Qt: 96 times the ratio).
    int unitDpi = 96;
    int screenDpi = 96;
    // Every window or widget the toolkit shows inside the form (the controls and their parts), named by its kind.
    std::vector<std::pair<std::string, widgets::Rect>> shown;
};

ShownGeometry ReadShownGeometry(const widgets::TForm& form);
