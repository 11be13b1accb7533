// A private mount namespace for the test process: unshare, stop propagation both ways, and leave out the machine's
// mounts that the test has no use for.
#include <sched.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/drive_questions.h"
#include "private_mounts.h"

namespace {

// Whether `path` is the folder `point` or lies below it.
bool Within(const std::string& path, const std::string& point) {
    if (point == "/") return true;
    return path.compare(0, point.size(), point) == 0 && (path.size() == point.size() || path[point.size()] == '/');
}

// The system's own trees of kernel and runtime filesystems, which get no letter anyway.
constexpr const char* kPlumbing[] = {"/proc", "/sys", "/dev", "/run"};

// mountinfo writes a space, a tab, a newline and a backslash as \040, \011, \012 and \134.
std::string Unescaped(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto octal = [&](std::size_t at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
        if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Detaches, in the new namespace, every mount that came from the machine and that the test has no use for, as
// tests/harness.sh does for the scripts: the drive list then holds the system's own filesystems and the test's
// mounts, whatever else is mounted (past z: a mount gets no letter, and a machine with many mounts would leave the
// test's own drives without one). Kept: the root, the system's folders and plumbing, and every mount that holds the
// current or temporary folder, the home folder or the test program.
void DetachUnneededMounts() {
    std::vector<std::string> needed{"/usr",   "/etc",   "/var",    "/opt",  "/bin", "/sbin", "/lib",
                                    "/lib32", "/lib64", "/libx32", "/boot", "/efi", "/tmp"};
    std::error_code ec;
    needed.push_back(std::filesystem::current_path(ec).string());
    needed.push_back(std::filesystem::temp_directory_path(ec).string());
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') needed.emplace_back(home);
    needed.push_back(std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string());
    std::vector<std::string> detach;
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        if (!(fields >> id >> parent >> device >> root >> point)) continue;
        point = Unescaped(point);
        if (point == "/") continue;
        if (std::any_of(std::begin(kPlumbing), std::end(kPlumbing), [&](const char* s) { return Within(point, s); }))
            continue;
        if (std::none_of(needed.begin(), needed.end(), [&](const std::string& path) { return Within(path, point); }))
            detach.push_back(point);
    }
    // Deepest first; a lazy unmount takes what is mounted below with it, and reaches no other namespace.
    std::sort(detach.rbegin(), detach.rend());
    for (const std::string& point : detach) ::umount2(point.c_str(), MNT_DETACH);
}

}  // namespace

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
    // Once, at the first namespace, before the test has mounted anything of its own.
    static const bool detached = [] {
        DetachUnneededMounts();
        return true;
    }();
    (void)detached;
    // The drives' worker threads that this thread started so far stay in the namespace they began in.
    plat::StartDriveWorkersAfresh();
    return true;
}
