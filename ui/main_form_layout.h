// The main window's stored layout, one row per control, and the help text its pane starts with.
#pragma once

#include <string>
#include <vector>

#include "ui/widgets/widgets.h"

namespace ui {

// The form first, then every control after its parent.
const std::vector<widgets::ControlRow>& MainFormLayout();

// The pane's 23 lines at start-up.
const std::vector<std::string>& HelpLines();

}  // namespace ui
