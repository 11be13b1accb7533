// The message-pump hook, shared by every system.
#include "platform/message_pump.h"

namespace plat {

PumpCalls& Pump() {
    static PumpCalls calls;
    return calls;
}

void PumpMessages() {
    if (Pump().eventPass) Pump().eventPass();
}

bool StopWanted() { return Pump().stopWanted && Pump().stopWanted(); }

}  // namespace plat
