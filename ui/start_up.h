// What the program does at start-up, before its event loop: one function, for main() and the tests alike.
#pragma once

// Prepares the process (a write past a file-size limit fails instead of ending it), binds the system's 64-bit
// free-space query, starts the toolkit, whose event pass becomes the fill's message pump, and builds MainForm.
// main() then runs the event loop; a test drives the window instead.
void StartUp();
