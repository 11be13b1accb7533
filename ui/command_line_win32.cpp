// The Windows program: an option goes to the command line; anything else (a file dropped on the program) is ignored,
// and the window opens.
#include "ui/command_line.h"

namespace ui {

bool OpensWindow(int argc, char** argv) { return argc < 2 || argv[1][0] != '-'; }

}  // namespace ui
