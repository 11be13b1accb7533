// Whether the program opens its window, or answers its command line without one (cli/).
#pragma once

namespace ui {

// On Linux the window takes no arguments: any argument is for the command line, which answers it or refuses it.
// On Windows only an argument that starts with "-" is: Explorer passes the path of a file dropped on the program,
// which must not keep the window from opening, and the window ignores it as it always has.
bool OpensWindow(int argc, char** argv);

}  // namespace ui
