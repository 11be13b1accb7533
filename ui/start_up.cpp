// Start-up: the process, the system's free-space queries, the toolkit with its event pass, the main window.
#include "ui/start_up.h"

#include "platform/disk_queries.h"
#include "platform/process.h"
#include "ui/main_form.h"
#include "ui/widgets/widgets.h"

void StartUp() {
    plat::PrepareProcess();
    plat::BindDiskQueries();
    widgets::Application.Initialize();
    widgets::Application.CreateForm(MainForm);
}
