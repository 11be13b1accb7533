// Process set-up on POSIX: the signals that would otherwise end the program in the middle of a fill.
#include <signal.h>

#include "platform/process.h"

namespace plat {

void PrepareProcess() {
    // Ignored, the signal turns into an EFBIG from write(), and the file keeps every byte written before it.
    ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace plat
