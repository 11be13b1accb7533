// The Linux program: with any argument, the command line answers instead of the window.
#include "ui/command_line.h"

namespace ui {

bool OpensWindow(int argc, char**) { return argc < 2; }

}  // namespace ui
