// Reads the mount table, tells the filesystems that hold files from the system's own (by libmount's lists of
// types), and keeps the letters it has given out.
#include "platform/drive_map_posix.h"

#include <fcntl.h>
#include <libmount.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "platform/drive_questions.h"

namespace plat {
namespace {

struct Mount {
    std::string fsType;
    std::string source;
    // The filesystem (major:minor) and the folder of it that is mounted: bind mounts share the first.
    std::string device;
    std::string root;
    // libmount's classification of the filesystem type: a kernel interface, or a filesystem on a network.
    bool pseudo = false;
    bool network = false;
};

// Mount point to what is mounted there; a later line over the same mount point hides the earlier one.
using MountTable = std::map<std::string, Mount>;

// A field of the table with its escapes undone: the kernel writes a space, a tab, a line break and a backslash
// in a path as a backslash and three octal digits.
std::string Unescaped(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto octal = [&](std::size_t at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
        if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// The table in the /proc/self/mountinfo format: "id parent major:minor root mount-point options [optional
// fields] - type source super-options". Read here rather than by libmount's parser, which resolves the name it is
// given for the table against the current folder: the list would then wait on whatever share the program was
// started from. Lines it cannot read are skipped.
MountTable ParseMountTable(const std::string& text) {
    MountTable mounts;
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        const std::string_view line(text.data() + lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        std::vector<std::string_view> fields;
        for (std::size_t at = 0; at < line.size();) {
            const std::size_t next = std::min(line.find(' ', at), line.size());
            if (next > at) fields.push_back(line.substr(at, next - at));
            at = next + 1;
        }
        // The optional fields end at a lone "-"; the type and the source follow it.
        const auto dash = std::find(fields.begin() + std::min<std::size_t>(fields.size(), 6), fields.end(), "-");
        if (fields.size() < 6 || fields.end() - dash < 3) continue;
        const std::string target = Unescaped(fields[4]);
        const std::string type = Unescaped(dash[1]);
        if (target.empty() || target[0] != '/') continue;
        // Only the type is looked at, in libmount's lists: nothing is asked of the filesystem.
        mounts[target] = Mount{type,
                               Unescaped(dash[2]),
                               std::string(fields[2]),
                               Unescaped(fields[3]),
                               ::mnt_fstype_is_pseudofs(type.c_str()) != 0,
                               ::mnt_fstype_is_netfs(type.c_str()) != 0};
    }
    return mounts;
}

bool IsAtOrUnder(std::string_view path, std::string_view dir) {
    if (dir == "/") return !path.empty() && path[0] == '/';
    return path.size() >= dir.size() && path.compare(0, dir.size(), dir) == 0 &&
           (path.size() == dir.size() || path[dir.size()] == '/');
}

bool UnderAny(std::string_view path, std::initializer_list<std::string_view> dirs) {
    return std::any_of(dirs.begin(), dirs.end(), [&](std::string_view d) { return IsAtOrUnder(path, d); });
}

std::string Join(const std::string& root, std::string_view name) {
    return (root == "/" ? std::string() : root) + "/" + std::string(name);
}

bool IsFuse(const std::string& type) { return type == "fuse" || type == "fuseblk" || type.rfind("fuse.", 0) == 0; }

// The system's root and every other root in the table (a container's, a chroot's, a build root's): the folders
// with the kernel's own filesystems mounted in them as a system has them.
std::set<std::string> RootsOf(const MountTable& mounts) {
    std::set<std::string> roots{"/"};
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kMarks = {
        {{"/proc", "proc"}, {"/sys", "sysfs"}, {"/dev", "devtmpfs"}, {"/dev/pts", "devpts"}}};
    for (const auto& [mountPoint, mount] : mounts) {
        for (const auto& [tail, type] : kMarks) {
            if (mount.fsType != type || mountPoint.size() < tail.size() ||
                mountPoint.compare(mountPoint.size() - tail.size(), tail.size(), tail) != 0)
                continue;
            const std::string root = mountPoint.substr(0, mountPoint.size() - tail.size());
            roots.insert(root.empty() ? "/" : root);
        }
    }
    return roots;
}

bool HoldsUserFiles(const std::string& mountPoint, const Mount& m, const std::set<std::string>& roots) {
    const std::string& t = m.fsType;
    // A user's own container storage (rootless containers keep their layers in the home folder).
    if (mountPoint.find("/.local/share/containers/") != std::string::npos) return false;
    // libmount counts tmpfs as a kernel interface, and a virtual machine's shared folders and overlays too; yet a
    // tmpfs such as /tmp holds files, a shared folder is where a guest's user keeps them, and an overlay that a user
    // mounts outside the container runtimes' trees holds that user's files. A bare "fuse" is any FUSE filesystem
    // that does not name itself.
    const bool heldFiles = t == "tmpfs" || t == "virtiofs" || t == "vboxsf" || t == "fuse" || t == "overlay";
    if (m.pseudo && !heldFiles) return false;
    // Compressed package images (snaps and the like) are read-only and never where a user keeps files.
    if (t == "squashfs" || t == "erofs" || t == "fuse.snapfuse") return false;
    for (const std::string& root : roots) {
        // Container runtimes' own trees: layers and volumes of containers, not the user's drives; and, like the
        // system partitions that get no letter, a system's boot partitions: a fill there would leave a kernel
        // update no room. At the top and in every other root.
        if (UnderAny(mountPoint,
                     {Join(root, "var/lib/docker"), Join(root, "var/lib/containers"), Join(root, "var/lib/kubelet"),
                      Join(root, "run/containerd"), Join(root, "snap"), Join(root, "boot"), Join(root, "efi")}))
            return false;
        // Whatever is mounted into a system's /proc, /sys or /dev is the kernel's, at the top or in a container.
        if (UnderAny(mountPoint, {Join(root, "proc"), Join(root, "sys"), Join(root, "dev")})) return false;
        // Configuration files that a container runtime binds into a system's /etc.
        if (IsAtOrUnder(mountPoint, Join(root, "etc"))) return false;
        // A system's /run holds its runtime state in tmpfs, and its FUSE mounts there are desktop plumbing
        // (portals, gvfs); removable media mounted under /run/media hold files.
        if (IsAtOrUnder(mountPoint, Join(root, "run")) && !IsAtOrUnder(mountPoint, Join(root, "run/media")) &&
            (t == "tmpfs" || IsFuse(t)))
            return false;
    }
    return true;
}

// The mount point of the filesystem that holds an absolute path: the longest mount point above it.
std::string MountPointOf(const std::vector<std::string>& mountPoints, std::string_view path) {
    std::string best = "/";
    for (const std::string& mountPoint : mountPoints)
        if (IsAtOrUnder(path, mountPoint) && mountPoint.size() > best.size()) best = mountPoint;
    return best;
}

std::string ReadFile(const char* path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    std::string path = home != nullptr && home[0] == '/' ? home : "";
    if (path.empty()) {
        if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_dir != nullptr) path = pw->pw_dir;
    }
    if (path.empty()) return {};
    // The mount table names folders without links: /home may be a link to /usr/home.
    std::unique_ptr<char, void (*)(void*)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

}  // namespace

namespace {

// Reads what is left of a descriptor from its start; "" on failure.
std::string ReadFromStart(int fd) {
    if (::lseek(fd, 0, SEEK_SET) != 0) return {};
    std::string text;
    std::array<char, 16384> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {};
        if (n == 0) return text;
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

// The process's mount table, read again only once it has changed: the system marks an open mountinfo whenever a
// mount comes or goes in its namespace (POLLPRI), so that the list, a report and a fill's first calls, each of which
// looks at the table, cost a poll and no reading while nothing was mounted. The descriptor belongs to the namespace
// it was opened in, and is opened anew in another (a test that moves into one of its own). The window's thread
// alone calls it.
std::string WatchedMountTable() {
    static int fd = -1;
    static struct stat namespaceOfFd {};
    static std::string table;
    static bool read = false;
    struct stat ns {};
    const bool nsKnown = ::stat("/proc/self/ns/mnt", &ns) == 0;
    if (fd >= 0 && nsKnown && (ns.st_ino != namespaceOfFd.st_ino || ns.st_dev != namespaceOfFd.st_dev)) {
        ::close(std::exchange(fd, -1));
        read = false;
    }
    if (fd < 0) {
        fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        namespaceOfFd = ns;
        // Without a descriptor to watch, the table is read every time.
        if (fd < 0) return ReadFile("/proc/self/mountinfo");
    }
    pollfd watch{fd, POLLPRI, 0};
    int changed;
    do {
        changed = ::poll(&watch, 1, 0);
    } while (changed < 0 && errno == EINTR);
    // The mark is taken off by the poll that reports it, so a change after this poll shows at the next one.
    if (read && changed == 0) return table;
    table = ReadFromStart(fd);
    read = !table.empty();
    return table;
}

MountCalls SystemCalls() {
    MountCalls source;
    source.mountTable = &WatchedMountTable;
    source.isDirectory = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    // The effective user's rights, as creating the file will meet them: read-only filesystems included.
    source.canCreateFileIn = [](const std::string& path) {
        return ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    };
    source.homeFolder = HomeFolder;
    return source;
}

}  // namespace

DriveMap::DriveMap(MountCalls calls) : calls_(std::move(calls)) {}

void DriveMap::Refresh() {
    // A fill looks at the table at each of its first calls (does the file exist, create it, open it), the system's
    // reader answering from its last reading while nothing was mounted: unless a mount came or went meanwhile, the
    // letters are left exactly as they are.
    std::string table = calls_.mountTable();
    if (readings_ > 0 && table == lastTable_) return;
    lastTable_ = std::move(table);
    const MountTable mounts = ParseMountTable(lastTable_);
    const std::set<std::string> roots = RootsOf(mounts);
    ++readings_;
    const std::vector<std::string> before = std::move(mountPoints_);
    mountPoints_.clear();
    for (const auto& entry : mounts) mountPoints_.push_back(entry.first);
    auto holdsFiles = [&](const std::string& mountPoint, const Mount& mount) {
        return mountPoint == "/" || HoldsUserFiles(mountPoint, mount, roots);
    };
    // Bind mounts show one filesystem at several places (a container host binds /home into each container's root):
    // one letter per filesystem and folder of it, at its shortest mount point; a bind of a folder that another
    // drive shows with all around it takes none either.
    auto shownElsewhere = [&](const std::string& mountPoint, const Mount& mount) {
        return std::any_of(mounts.begin(), mounts.end(), [&](const auto& other) {
            const auto& [otherPoint, otherMount] = other;
            if (otherPoint == mountPoint || otherMount.device != mount.device || mount.device.empty() ||
                otherMount.fsType != mount.fsType || !IsAtOrUnder(mount.root, otherMount.root) ||
                !holdsFiles(otherPoint, otherMount))
                return false;
            if (otherMount.root != mount.root) return true;
            return otherPoint.size() < mountPoint.size() ||
                   (otherPoint.size() == mountPoint.size() && otherPoint < mountPoint);
        });
    };
    auto lettered = [&](const std::string& mountPoint, const Mount& mount) {
        return mountPoint != "/" && HoldsUserFiles(mountPoint, mount, roots) && !shownElsewhere(mountPoint, mount);
    };

    // The root filesystem is always there, as c:.
    if (slots_.empty()) slots_.push_back(Slot{'c', "/", "", "", true, 0, readings_});
    auto root = mounts.find("/");
    slots_[0].fileSystem = root != mounts.end() ? root->second.fsType : "";

    // The letters given so far stay with their mount points, mounted now or not. One that is back, perhaps with
    // another medium, is looked at anew when it is next used.
    for (std::size_t i = 1; i < slots_.size(); ++i) {
        Slot& slot = slots_[i];
        auto now = mounts.find(slot.mountPoint);
        const bool mounted = now != mounts.end() && lettered(now->first, now->second);
        if (mounted && !slot.mounted) {
            slot.fileSystem = now->second.fsType;
            slot.folder.clear();
            slot.mountedSince = readings_;
        }
        if (!mounted && slot.mounted) slot.goneSince = readings_;
        slot.mounted = mounted;
    }

    // Mount points without a letter, in path order (the map's), those that have just appeared first: each takes the
    // lowest free letter. One that has just appeared (a stick the user has just plugged in) may else take the
    // letter of the mount gone longest; one that found no letter before waits for a free one, so that the mounts
    // of a busy host do not take every letter that a mount gives up.
    std::vector<std::pair<std::string, const Mount*>> waiting;
    for (const auto& [mountPoint, mount] : mounts) {
        if (!lettered(mountPoint, mount)) continue;
        const bool known =
            std::any_of(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.mountPoint == mountPoint; });
        if (!known) waiting.emplace_back(mountPoint, &mount);
    }
    std::stable_partition(waiting.begin(), waiting.end(),
                          [&](const auto& w) { return !std::binary_search(before.begin(), before.end(), w.first); });
    auto taken = [&](char letter) {
        return std::any_of(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.letter == letter; });
    };
    for (const auto& [mountPoint, mount] : waiting) {
        const Slot fresh{0, mountPoint, mount->fsType, "", true, 0, readings_};
        char letter = 'd';
        while (letter <= 'z' && taken(letter)) ++letter;
        if (letter <= 'z') {
            slots_.push_back(fresh);
            slots_.back().letter = letter;
            continue;
        }
        if (std::binary_search(before.begin(), before.end(), mountPoint)) continue;
        Slot* longestGone = nullptr;
        for (std::size_t i = 1; i < slots_.size(); ++i) {
            Slot& slot = slots_[i];
            if (slot.mounted || slot.letter == selected_) continue;
            if (longestGone == nullptr || slot.goneSince < longestGone->goneSince) longestGone = &slot;
        }
        if (longestGone == nullptr) continue;
        letter = longestGone->letter;
        *longestGone = fresh;
        longestGone->letter = letter;
    }
}

std::vector<DriveEntry> DriveMap::Drives() const {
    std::vector<DriveEntry> drives;
    for (const Slot& slot : slots_)
        if (slot.mounted)
            drives.push_back(
                DriveEntry{slot.letter, slot.folder.empty() ? slot.mountPoint : slot.folder, slot.fileSystem});
    std::sort(drives.begin(), drives.end(),
              [](const DriveEntry& a, const DriveEntry& b) { return a.letter < b.letter; });
    return drives;
}

std::optional<std::string> DriveMap::FolderOf(char letter) {
    const Slot* slot = SlotOf(letter);
    // A letter whose mount has gone leads nowhere: its mount point now belongs to the filesystem beneath.
    if (slot == nullptr || !slot->mounted) return std::nullopt;
    if (!slot->folder.empty()) return slot->folder;
    // The question's answer is awaited with the window's events running, whose handlers may read the table anew
    // (the drive list opened meanwhile): the slots may move or change, so nothing of them is held across it.
    const std::string mountPoint = slot->mountPoint;
    const uint64_t mountedSince = slot->mountedSince;
    // Asked on the drive's own thread, which may outlive this map: it works on copies.
    std::function<std::string()> question = [source = calls_, mountPoint, mountPoints = mountPoints_]() -> std::string {
        // A bind-mounted file leads nowhere.
        if (!source.isDirectory(mountPoint)) return {};
        if (source.canCreateFileIn(mountPoint)) return mountPoint;
        // The user's own folder on that filesystem takes the dummy file instead.
        const std::string home = source.homeFolder();
        if (!home.empty() && MountPointOf(mountPoints, home) == mountPoint && source.isDirectory(home)) return home;
        return mountPoint;
    };
    const std::optional<std::string> folder = AskDriveFor(mountPoint, std::move(question));
    if (!folder || folder->empty()) return std::nullopt;
    // Looked up again by letter: the answer is kept only while the letter still names that same mount.
    Slot* now = SlotOf(letter);
    if (now == nullptr || !now->mounted || now->mountPoint != mountPoint || now->mountedSince != mountedSince)
        return std::nullopt;
    now->folder = *folder;
    return *folder;
}

DriveMap::Slot* DriveMap::SlotOf(char letter) {
    auto slot = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.letter == letter; });
    return slot == slots_.end() ? nullptr : &*slot;
}

std::optional<DrivePath> DriveMap::Resolve(std::string_view name) {
    const std::optional<char> letter = DriveLetterOf(name);
    if (!letter) return DrivePath{std::string(name), DriveOfOtherPath(name)};
    const std::optional<std::string> folder = FolderOf(*letter);
    if (!folder) return std::nullopt;
    // The mount point as it is now, after the question's wait: FolderOf checked that it is the one asked.
    const Slot* slot = SlotOf(*letter);
    std::string rest(name.substr(3));
    std::replace(rest.begin(), rest.end(), '\\', '/');
    std::string path = *folder;
    if (path.empty() || path.back() != '/') path += '/';
    return DrivePath{path + rest, slot->mountPoint};
}

std::string DriveMap::DriveOfOtherPath(std::string_view path) const {
    if (path.empty() || path[0] != '/') return std::string(path);
    return MountPointOf(mountPoints_, path);
}

char DriveMap::DriveOfPath(std::string_view path) const {
    char best = 'c';
    std::size_t bestLength = 0;
    for (const Slot& slot : slots_) {
        if (slot.mounted && IsAtOrUnder(path, slot.mountPoint) && slot.mountPoint.size() >= bestLength) {
            best = slot.letter;
            bestLength = slot.mountPoint.size();
        }
    }
    return best;
}

std::optional<std::string> DriveMap::MountPointOfLetter(char letter) const {
    for (const Slot& slot : slots_)
        if (slot.letter == letter && slot.mounted) return slot.mountPoint;
    return std::nullopt;
}

std::optional<char> DriveMap::LetterAt(std::string_view mountPoint) const {
    for (const Slot& slot : slots_)
        if (slot.mounted && slot.mountPoint == mountPoint) return slot.letter;
    return std::nullopt;
}

MountCalls& Mounts() {
    static MountCalls calls = SystemCalls();
    return calls;
}

namespace {
DriveMap& TheMap() {
    static DriveMap map(Mounts());
    return map;
}
}  // namespace

DriveMap& RefreshedDriveMap() {
    TheMap().SetCalls(Mounts());
    TheMap().Refresh();
    return TheMap();
}

void SetSelectedDrive(char letter) { TheMap().SetSelected(letter); }

void ResetDriveMap() { TheMap() = DriveMap(Mounts()); }

std::optional<char> DriveLetterOf(std::string_view name) {
    if (name.size() < 3 || !std::isalpha(static_cast<unsigned char>(name[0])) || name[1] != ':' || name[2] != '\\')
        return std::nullopt;
    return static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
}

std::optional<DrivePath> ResolveDriveName(std::string_view name) {
    if (!DriveLetterOf(name)) return TheMap().Resolve(name);
    return RefreshedDriveMap().Resolve(name);
}

PathsDrive DriveHoldingPath(const std::string& path) {
    PathsDrive found;
    std::filesystem::path absolute(path);
    if (absolute.is_relative()) {
        std::error_code error;
        const std::filesystem::path here = std::filesystem::current_path(error);
        if (error) {
            found.error = error.value();
            return found;
        }
        absolute = here / absolute;
    }
    const std::string lexical = absolute.lexically_normal().string();
    // The walk down the path touches that mount first (and those above it); a link may lead anywhere after it.
    found.mountPoint = RefreshedDriveMap().MountHolding(lexical);
    struct Real {
        std::string path;
        int error;
    };
    std::function<Real()> question = [lexical] {
        std::unique_ptr<char, void (*)(void*)> real(::realpath(lexical.c_str(), nullptr), &std::free);
        return real ? Real{real.get(), 0} : Real{std::string(), errno};
    };
    const std::optional<Real> real = AskDriveFor(found.mountPoint, std::move(question));
    if (!real) {
        found.outcome = PathsDrive::Outcome::NoAnswer;
        return found;
    }
    if (real->path.empty()) {
        found.error = real->error;
        return found;
    }
    // Read anew: a handler of the wait's event pass may have read the table meanwhile.
    DriveMap& map = RefreshedDriveMap();
    found.mountPoint = map.MountHolding(real->path);
    const std::optional<char> letter = map.LetterAt(found.mountPoint);
    found.outcome = letter ? PathsDrive::Outcome::Found : PathsDrive::Outcome::NoLetter;
    found.letter = letter.value_or(0);
    return found;
}

}  // namespace plat
