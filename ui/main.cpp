// The program: start-up, then the main window's event loop until it is closed.
#include "ui/start_up.h"
#include "ui/widgets/widgets.h"

int main() {
    StartUp();
    widgets::Application.Run();
    return 0;
}
