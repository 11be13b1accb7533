// The hook through which long work lets the window handle its pending events.
#pragma once

#include <functional>

namespace plat {

struct PumpCalls {
    // The window's event pass, which TApplication::Initialize puts in; empty until then (nothing to handle).
    std::function<void()> eventPass;
};

// The process's one table; tests may put another event pass in.
PumpCalls& Pump();

// Runs Pump().eventPass where there is one.
void PumpMessages();

}  // namespace plat
