// What the program answers on its command line before it opens its window.
#pragma once

#include <optional>

namespace ui {

// The window takes no arguments. On Linux, --help and --version print their text on standard output and give exit
// status 0, and anything else gives one line on standard error and status 2; no argument gives no status, and
// the window opens. The Windows program ignores its arguments, as it always has.
std::optional<int> AnswerCommandLine(int argc, char** argv);

}  // namespace ui
