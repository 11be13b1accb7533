// The program: the command line answered, start-up, then the main window's event loop until it is closed.
#include <optional>

#include "ui/command_line.h"
#include "ui/start_up.h"
#include "ui/widgets/widgets.h"

int main(int argc, char** argv) {
    if (const std::optional<int> status = ui::AnswerCommandLine(argc, argv)) return *status;
    StartUp();
    widgets::Application.Run();
    return 0;
}
