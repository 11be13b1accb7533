// The way in without a window: the check, the fix and the fill, for monitoring and scheduled tasks.
#pragma once

namespace cli {

// Answers the command line (arguments after the program's name) and gives the exit status: for the check and the
// fix the plugins' 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN; for the fill 0 finished, 1 stopped, 2 ERROR; 3 for a
// command line that asks for nothing it can do, with the reason and the usage on standard error.
int RunCommandLine(int argc, char** argv);

}  // namespace cli
