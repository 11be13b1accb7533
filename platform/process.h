// What the process sets up for itself at start-up, before the window exists, and what it learns later from the system.
#pragma once

namespace plat {

// Turns the system's ways of ending a process into what the program handles itself.
// On POSIX: a write past the file-size limit (ulimit -f) fails with EFBIG, which the filler shows as
// "... ERROR", instead of SIGXFSZ killing the program in the middle of a fill; and SIGTERM, SIGHUP and
// SIGINT (the session ending, the terminal closed, Ctrl+C there) ask the program to end (EndRequested), as
// closing its window does, except that a fill stops after its chunk. A second of them ends the program at
// once. One that the process was started with ignored (nohup, a background job) stays ignored. Also on POSIX:
// where the user has no session bus, none is started for the program (it would outlive it).
// Windows needs nothing: a write past any limit already fails as a call.
void PrepareProcess();

// Whether the system has asked the program to end since PrepareProcess; once asked, it stays so.
// Never on Windows, where a session's end reaches the program through its window.
bool EndRequested();

}  // namespace plat
