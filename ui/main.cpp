// Start-up: answer the command line, prepare the process, bind the system's free-space queries, build the main window
// and run its event loop.
#include "platform/disk_queries.h"
#include "platform/process.h"
#include "ui/command_line.h"
#include "ui/main_form.h"
#include "ui/widgets/widgets.h"

int main(int argc, char** argv) {
    if (const std::optional<int> status = ui::AnswerCommandLine(argc, argv)) return *status;
    plat::PrepareProcess();
    plat::BindDiskQueries();
    widgets::Application.Initialize();
    widgets::Application.CreateForm(MainForm);
    widgets::Application.Run();
    return 0;
}
