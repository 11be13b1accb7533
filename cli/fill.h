// The window's Fill from the command line: the same file, the same rules and the same lines.
#pragma once

#include <cstdint>

#include "cli/drive_name.h"

namespace cli {

// How a fill ended, by its last line: "... finished", "... stopped" (Ctrl+C, SIGTERM) or "... ERROR".
enum class FillEnd { Finished, Stopped, Failed };

// Appends `megabytes` chunks to X.BIN on the drive, its lines on standard output and a progress bar on standard
// error where that is a terminal. The system's asking the program to end (plat::EndRequested) stops it after the
// chunk under way, as STOP does.
FillEnd FillDrive(const Drive& drive, int32_t megabytes);

}  // namespace cli
