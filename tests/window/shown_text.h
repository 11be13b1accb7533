// What a memo's widget itself holds, read past the widget layer: lines that the layer still collects are not in it.
#pragma once

#include <string>

#include "ui/widgets/widgets.h"

// The widget's text with "\n" between lines.
std::string ShownText(const widgets::TMemo& memo);
