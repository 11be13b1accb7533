// What the process sets up for itself at start-up, before the window exists.
#pragma once

namespace plat {

// Turns the system's ways of ending a process on a fault into errors that the calls concerned report.
// On POSIX: a write past the file-size limit (ulimit -f) fails with EFBIG, which the filler shows as
// "... ERROR", instead of SIGXFSZ killing the program in the middle of a fill. Also on POSIX: where the user has
// no session bus, none is started for the program (it would outlive it). Windows needs nothing.
void PrepareProcess();

}  // namespace plat
