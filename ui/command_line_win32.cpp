// The command line of the Windows program: none. A program without a console has nowhere to answer --help, and
// Explorer passes the path of a file dropped on it, which must not keep the window from opening.
#include "ui/command_line.h"

namespace ui {

std::optional<int> AnswerCommandLine(int, char**) { return std::nullopt; }

}  // namespace ui
