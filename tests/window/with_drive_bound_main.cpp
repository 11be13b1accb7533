// The program's window for tests of drives that stop answering, with a bound of the test's own: the wait for every
// drive starts at the milliseconds given, so that a test can tell a fill that STOP ended from one that the bound
// ended, and need not wait the seconds a user's drives are given. Otherwise main() as the program has it.
// Usage: korrimel_with_drive_bound MILLISECONDS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/drive_questions.h"
#include "ui/start_up.h"
#include "ui/widgets/widgets.h"

int main(int argc, char** argv) {
    char* end = nullptr;
    const long bound = argc == 2 ? std::strtol(argv[1], &end, 10) : 0;
    if (argc != 2 || *end != '\0' || bound <= 0) {
        std::fprintf(stderr, "usage: %s MILLISECONDS (the base bound of the wait for every drive)\n", argv[0]);
        return 2;
    }
    plat::SetBaseDriveBound(std::chrono::milliseconds(bound));
    StartUp();
    widgets::Application.Run();
    return 0;
}
