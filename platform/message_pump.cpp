// The message-pump hook, shared by every system.
#include "platform/message_pump.h"

#include <utility>

namespace plat {

PumpCalls& Pump() {
    static PumpCalls calls;
    return calls;
}

void PumpMessages() {
    if (Pump().eventPass) Pump().eventPass();
}

void SetMessagePump(std::function<void()> pump) { Pump().eventPass = std::move(pump); }

}  // namespace plat
