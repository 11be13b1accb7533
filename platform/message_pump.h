// The hook through which long work lets the window handle its pending events.
#pragma once

#include <functional>

namespace plat {

struct PumpCalls {
    // The window's event pass, which TApplication::Initialize puts in; empty until then (nothing to handle).
    std::function<void()> eventPass;
    // Whether a handler run in an event pass asked that the work under way end (the window closed, STOP during a
    // fill): a wait for a drive then gives the drive a moment more, not the rest of its bound. Empty: never.
    std::function<bool()> stopWanted;
};

// The process's one table; tests may put another event pass in.
PumpCalls& Pump();

// Runs Pump().eventPass where there is one.
void PumpMessages();

// Asks Pump().stopWanted where there is one.
bool StopWanted();

}  // namespace plat
