// The hook through which long work lets the window handle its pending events.
#pragma once

#include <functional>

namespace plat {

// The window sets this to its own event pass; until then PumpMessages does nothing.
void SetMessagePump(std::function<void()> pump);

void PumpMessages();

}  // namespace plat
