// The command line of the Linux program: --help, --version, and a refusal of anything else.
#include <cstdio>
#include <string_view>

#include "ui/command_line.h"

namespace ui {
namespace {

constexpr const char* kUsage =
    "Usage: korrimel [--help | --version]\n"
    "Shows a drive's free space as old database engines see it, wrapped at 4 GB by\n"
    "their 32-bit arithmetic, beside the true figure, and writes the dummy file that\n"
    "gives them room again. The program takes no arguments: everything happens in\n"
    "its window.\n"
    "\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "The manual: man korrimel\n";

// What was printed must have reached its reader: `korrimel --version >/dev/full` is no success.
int Printed(const char* text) {
    const bool ok = std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0;
    if (ok) return 0;
    std::fputs("korrimel: could not write to standard output\n", stderr);
    return 1;
}

}  // namespace

std::optional<int> AnswerCommandLine(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    const std::string_view first = argv[1];
    if (argc == 2 && first == "--help") return Printed(kUsage);
    if (argc == 2 && first == "--version") return Printed("korrimel " KORRIMEL_VERSION "\n");
    const bool answerable = first == "--help" || first == "--version";
    const char* unexpected = answerable ? argv[2] : argv[1];
    std::fprintf(stderr, "korrimel: unexpected argument '%s'; the program takes none (see korrimel --help)\n",
                 unexpected);
    return 2;
}

}  // namespace ui
