// Start-up: bind the system's free-space queries, build the main window and run its event loop.
#include "platform/disk_queries.h"
#include "ui/main_form.h"
#include "ui/widgets.h"

int main() {
    plat::BindDiskQueries();
    vcl::Application.Initialize();
    vcl::Application.CreateForm(MainForm);
    vcl::Application.Run();
    return 0;
}
