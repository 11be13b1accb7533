// The POSIX side alone: the descriptor that wakes the event loop when a signal asks the program to end.
#pragma once

namespace plat {

// The read end of the pipe that the signal handler writes a byte into when a signal asks the program to end;
// -1 before PrepareProcess. Its reader drains it (it never blocks) and then looks at EndRequested.
int EndRequestFd();

// For tests, which ask for the end within one process: forgets that it was asked, so the next fill runs again.
void ForgetEndRequest();

}  // namespace plat
