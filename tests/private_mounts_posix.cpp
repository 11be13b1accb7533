// A private mount namespace for the test process: unshare, then stop propagation both ways.
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include "platform/drive_questions.h"
#include "private_mounts.h"

bool UsePrivateMounts(std::string* why) {
    auto fail = [why](const char* step) {
        if (why != nullptr) *why = std::string(step) + ": " + std::strerror(errno);
        return false;
    };
    if (::unshare(CLONE_NEWNS) != 0) return fail("unshare(CLONE_NEWNS)");
    // The copied mounts keep the propagation of the originals: on a system whose / is shared (systemd
    // makes it so) mounts would still pass in both directions. Source and type mean nothing to a change of
    // propagation; they are named all the same, for checkers that read them (valgrind).
    if (::mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0) return fail("making / private");
    // The drives' worker threads that this thread started so far stay in the namespace they began in.
    plat::StartDriveWorkersAfresh();
    return true;
}
