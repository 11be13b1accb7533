// Process set-up on Windows: nothing is needed, a write past any limit already fails as a call.
#include "platform/process.h"

namespace plat {

void PrepareProcess() {}

bool EndRequested() { return false; }

}  // namespace plat
