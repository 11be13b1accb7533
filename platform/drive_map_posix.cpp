// Reads the mount table with libmount and keeps the letters it has given out.
#include "platform/drive_map_posix.h"

#include <fcntl.h>
#include <libmount.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

namespace plat {
namespace {

struct Mount {
    std::string fsType;
    std::string source;
};

// Mount point to what is mounted there; a later line over the same mount point hides the earlier one.
using MountTable = std::map<std::string, Mount>;

MountTable ParseMountTable(const std::string& text) {
    MountTable mounts;
    if (text.empty()) return mounts;
    std::unique_ptr<FILE, int (*)(FILE*)> stream(::fmemopen(const_cast<char*>(text.data()), text.size(), "r"),
                                                 &std::fclose);
    std::unique_ptr<libmnt_table, void (*)(libmnt_table*)> table(::mnt_new_table(), &::mnt_unref_table);
    std::unique_ptr<libmnt_iter, void (*)(libmnt_iter*)> iter(::mnt_new_iter(MNT_ITER_FORWARD), &::mnt_free_iter);
    if (!stream || !table || !iter) return mounts;
    // Lines it cannot read are skipped; the format (mountinfo) is told from the first line.
    if (::mnt_table_parse_stream(table.get(), stream.get(), "mountinfo") != 0) return mounts;
    libmnt_fs* fs = nullptr;
    auto textOf = [](const char* s) { return std::string(s != nullptr ? s : ""); };
    while (::mnt_table_next_fs(table.get(), iter.get(), &fs) == 0) {
        const std::string target = textOf(::mnt_fs_get_target(fs));
        if (!target.empty()) mounts[target] = Mount{textOf(::mnt_fs_get_fstype(fs)), textOf(::mnt_fs_get_source(fs))};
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

bool HoldsUserFiles(const std::string& mountPoint, const Mount& m) {
    const std::string& t = m.fsType;
    if (UnderAny(mountPoint, {"/proc", "/sys", "/dev"})) return false;
    // Like the system partitions that get no letter: a fill there would leave a kernel update no room.
    if (UnderAny(mountPoint, {"/boot", "/efi"})) return false;
    if (t == "tmpfs") return !IsAtOrUnder(mountPoint, "/run");
    // Compressed package images (snaps and the like) are read-only and never where a user keeps files.
    if (t == "squashfs" || t == "fuse.snapfuse" || t == "fuse.lxcfs" || t == "fusectl") return false;
    static constexpr std::array<std::string_view, 14> kNetwork = {"nfs",    "nfs4",      "cifs",   "smb3", "smbfs",
                                                                  "ncpfs",  "afs",       "ceph",   "9p",   "virtiofs",
                                                                  "vboxsf", "glusterfs", "lustre", "gpfs"};
    if (std::find(kNetwork.begin(), kNetwork.end(), t) != kNetwork.end()) return true;
    // Under /run, FUSE mounts are desktop plumbing (portals, gvfs), not places for files.
    if (t == "fuse" || t == "fuseblk" || t.rfind("fuse.", 0) == 0) return !IsAtOrUnder(mountPoint, "/run");
    // A filesystem on a block device names that device as its source.
    return m.source.rfind("/dev/", 0) == 0;
}

// The mount point of the filesystem that holds an absolute path: the longest mount point above it.
std::string MountPointOf(const MountTable& mounts, std::string_view path) {
    std::string best = "/";
    for (const auto& [mountPoint, mount] : mounts)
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

MountSource SystemMountSource() {
    MountSource source;
    source.mountTable = [] { return ReadFile("/proc/self/mountinfo"); };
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

DriveMap::DriveMap(MountSource source) : source_(std::move(source)) {}

void DriveMap::Refresh() {
    const MountTable mounts = ParseMountTable(source_.mountTable());
    auto lettered = [&](const std::string& mountPoint, const Mount& mount) {
        return mountPoint != "/" && HoldsUserFiles(mountPoint, mount) && source_.isDirectory(mountPoint);
    };
    auto folderFor = [&](const std::string& mountPoint) {
        if (source_.canCreateFileIn(mountPoint)) return mountPoint;
        // The user's own folder on that filesystem takes the dummy file instead.
        const std::string home = source_.homeFolder();
        if (!home.empty() && MountPointOf(mounts, home) == mountPoint && source_.isDirectory(home)) return home;
        return mountPoint;
    };

    // The root filesystem is always there, as c:.
    if (slots_.empty()) slots_.push_back(Slot{'c', "/", "", folderFor("/"), true});
    auto root = mounts.find("/");
    slots_[0].fileSystem = root != mounts.end() ? root->second.fsType : "";

    // The letters given so far stay with their mount points, mounted now or not. One that is back, perhaps with
    // another medium, is looked at anew.
    for (std::size_t i = 1; i < slots_.size(); ++i) {
        Slot& slot = slots_[i];
        auto now = mounts.find(slot.mountPoint);
        const bool mounted = now != mounts.end() && lettered(now->first, now->second);
        if (mounted && !slot.mounted) {
            slot.fileSystem = now->second.fsType;
            slot.folder = folderFor(slot.mountPoint);
        }
        slot.mounted = mounted;
    }

    // Mount points not seen before, in path order (the map's): each takes the lowest free letter.
    auto taken = [&](char letter) {
        return std::any_of(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.letter == letter; });
    };
    char letter = 'd';
    for (const auto& [mountPoint, mount] : mounts) {
        if (!lettered(mountPoint, mount)) continue;
        auto known =
            std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.mountPoint == mountPoint; });
        if (known != slots_.end()) continue;
        while (letter <= 'z' && taken(letter)) ++letter;
        if (letter > 'z') break;
        slots_.push_back(Slot{letter, mountPoint, mount.fsType, folderFor(mountPoint), true});
    }
}

std::vector<DriveEntry> DriveMap::Drives() const {
    std::vector<DriveEntry> drives;
    for (const Slot& slot : slots_)
        if (slot.mounted) drives.push_back(DriveEntry{slot.letter, slot.folder, slot.fileSystem});
    std::sort(drives.begin(), drives.end(),
              [](const DriveEntry& a, const DriveEntry& b) { return a.letter < b.letter; });
    return drives;
}

std::optional<std::string> DriveMap::Resolve(std::string_view name) const {
    const bool driveForm =
        name.size() >= 3 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':' && name[2] == '\\';
    if (!driveForm) return std::string(name);
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    auto slot = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.letter == letter; });
    // A letter whose mount has gone leads nowhere: its mount point now belongs to the filesystem beneath.
    if (slot == slots_.end() || !slot->mounted) return std::nullopt;
    std::string rest(name.substr(3));
    std::replace(rest.begin(), rest.end(), '\\', '/');
    std::string path = slot->folder;
    if (path.empty() || path.back() != '/') path += '/';
    return path + rest;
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

namespace {
DriveMap& TheMap() {
    static DriveMap map(SystemMountSource());
    return map;
}
}  // namespace

DriveMap& ProcessDriveMap() {
    TheMap().Refresh();
    return TheMap();
}

void ResetDriveMap(MountSource source) { TheMap() = DriveMap(std::move(source)); }

std::optional<std::string> ResolveDriveName(std::string_view name) {
    const bool driveForm = name.size() >= 2 && name[1] == ':';
    if (!driveForm) return std::string(name);
    return ProcessDriveMap().Resolve(name);
}

}  // namespace plat
