// The program: the command line answered without a window where it asks for something, otherwise start-up, then
// the main window's event loop until it is closed.
#include "cli/command_line.h"
#include "ui/command_line.h"
#include "ui/start_up.h"
#include "ui/widgets/widgets.h"

int main(int argc, char** argv) {
    if (!ui::OpensWindow(argc, argv)) return cli::RunCommandLine(argc, argv);
    StartUp();
    widgets::Application.Run();
    return 0;
}
