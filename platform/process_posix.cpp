// Process set-up on POSIX: the signals that would otherwise end the program in the middle of a fill, and no
// session bus started on the program's behalf.
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/process.h"

namespace plat {
namespace {

// Without a session bus (a login over ssh -X), the toolkit's accessibility support would have the D-Bus library
// start one, a dbus-launch and a dbus-daemon that outlive the program and leave files in the home folder. An
// address the library refuses keeps it from doing so; where a bus is there, nothing changes.
void NeverStartASessionBus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && address[0] != '\0') return;
    // The library finds the bus of a systemd login by this socket alone, with no address set.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        struct stat st {};
        if (::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

}  // namespace

void PrepareProcess() {
    // Ignored, the signal turns into an EFBIG from write(), and the file keeps every byte written before it.
    ::signal(SIGXFSZ, SIG_IGN);
    NeverStartASessionBus();
}

}  // namespace plat
