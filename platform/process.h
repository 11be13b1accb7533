// What the process sets up for itself at start-up, what it learns later from the system, and the standard streams
// of the command line.
#pragma once

#include <string>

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
// On Windows the window's program is never asked so (a session's end reaches it through its window); the command
// line's is, by Ctrl+C or Ctrl+Break in the console it writes into (UseStandardStreams).
bool EndRequested();

// The command line's way in: its results go to standard output, its progress to standard error.
enum class StandardStream { Output, Error };

// Finds where the two streams lead, once, before the first write. On Windows a program of the window subsystem is
// given no console: each stream keeps the handle it inherited (a monitoring agent's pipe, a redirection), and one
// without goes into the console of the program that started it (cmd.exe), if there is one; Ctrl+C and Ctrl+Break
// there then stop a fill as signals do on POSIX, and a second one ends the program at once. On POSIX both are
// there already; a reader that goes away makes writes fail instead of ending the program (SIGPIPE).
void UseStandardStreams();

// Writes all of text, whose lines end in "\n" (the console and files of Windows get "\r\n"); false when not all of it
// got there (nobody reads it, a full disk).
bool WriteStandard(StandardStream stream, const std::string& text);

// Whether the stream is a terminal (on Windows a console) that a progress bar can be drawn on and read.
bool StandardStreamIsTerminal(StandardStream stream);

}  // namespace plat
