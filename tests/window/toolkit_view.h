// What the toolkit itself shows, read past the widget layer: its widgets' text, its cursor, its focus.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "ui/widgets/widgets.h"

// The memo widget's text with "\n" between lines; lines that the layer still collects are not in it.
std::string ShownText(const widgets::TMemo& memo);

// Whether the toolkit shows the hourglass over the control: Qt's override cursor, or the cursor a Win32 window
// sets when the system asks it (WM_SETCURSOR), as on every move of the mouse over it.
bool HourglassShownOver(const widgets::TControl& control);

// Whether the control (or a window inside it) has the form's focus: the widget the toolkit gives the keys to
// once the window is active, whether or not it is active yet.
bool HasTheFormsFocus(const widgets::TForm& form, const widgets::TControl& control);

// Makes every insertion of lines into the memo take `each` longer, as on a slow display, and calls `inserted` as
// each begins.
void SlowDownInsertions(widgets::TMemo& memo, std::chrono::milliseconds each, std::function<void()> inserted);
