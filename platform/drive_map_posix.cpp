// Reads the mount table and turns it into drive letters.
#include "platform/drive_map_posix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

namespace plat {
namespace {

struct Mount {
    std::string mountPoint;
    std::string fsType;
    std::string source;
};

// mountinfo writes space, tab, newline and backslash in a path as \ooo.
std::string Unescape(std::string_view field) {
    auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && field.size() - i >= 4 && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
            isOctal(field[i + 3])) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::vector<std::string_view> SplitSpaces(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ') ++pos;
        std::size_t end = line.find(' ', pos);
        if (end == std::string_view::npos) end = line.size();
        if (end > pos) fields.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return fields;
}

std::optional<Mount> ParseLine(std::string_view line) {
    // id parent major:minor root mount-point options [optional...] - fstype source super-options
    auto fields = SplitSpaces(line);
    if (fields.size() < 7) return std::nullopt;
    auto dash = std::find(fields.begin() + 6, fields.end(), std::string_view("-"));
    if (dash == fields.end() || std::distance(dash, fields.end()) < 3) return std::nullopt;
    return Mount{Unescape(fields[4]), std::string(dash[1]), Unescape(dash[2])};
}

bool IsAtOrUnder(std::string_view path, std::string_view dir) {
    if (dir == "/") return true;
    return path.size() >= dir.size() && path.compare(0, dir.size(), dir) == 0 &&
           (path.size() == dir.size() || path[dir.size()] == '/');
}

bool UnderAny(std::string_view path, std::initializer_list<std::string_view> dirs) {
    return std::any_of(dirs.begin(), dirs.end(), [&](std::string_view d) { return IsAtOrUnder(path, d); });
}

bool HoldsUserFiles(const Mount& m) {
    const std::string& t = m.fsType;
    if (UnderAny(m.mountPoint, {"/proc", "/sys", "/dev"})) return false;
    if (t == "tmpfs") return !IsAtOrUnder(m.mountPoint, "/run");
    // Compressed package images (snaps and the like) are read-only and never where a user keeps files.
    if (t == "squashfs" || t == "fuse.snapfuse" || t == "fuse.lxcfs" || t == "fusectl") return false;
    static constexpr std::array<std::string_view, 14> kNetwork = {"nfs",    "nfs4",      "cifs",   "smb3", "smbfs",
                                                                  "ncpfs",  "afs",       "ceph",   "9p",   "virtiofs",
                                                                  "vboxsf", "glusterfs", "lustre", "gpfs"};
    if (std::find(kNetwork.begin(), kNetwork.end(), t) != kNetwork.end()) return true;
    // Under /run, FUSE mounts are desktop plumbing (portals, gvfs), not places for files.
    if (t == "fuse" || t == "fuseblk" || t.rfind("fuse.", 0) == 0) return !IsAtOrUnder(m.mountPoint, "/run");
    // A filesystem on a block device names that device as its source.
    return m.source.rfind("/dev/", 0) == 0;
}

std::string ReadMountInfo() {
    std::ifstream in("/proc/self/mountinfo");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::vector<DriveEntry> DriveMapFromMountInfo(std::string_view mountInfo,
                                              const std::function<bool(const std::string&)>& keepMountPoint) {
    DriveEntry root{'c', "/", ""};
    std::vector<Mount> others;
    std::size_t pos = 0;
    while (pos < mountInfo.size()) {
        std::size_t end = mountInfo.find('\n', pos);
        if (end == std::string_view::npos) end = mountInfo.size();
        auto mount = ParseLine(mountInfo.substr(pos, end - pos));
        pos = end + 1;
        if (!mount) continue;
        if (mount->mountPoint == "/") {
            root.fileSystem = mount->fsType;
            continue;
        }
        // A later line over the same mount point hides the earlier one.
        others.erase(std::remove_if(others.begin(), others.end(),
                                    [&](const Mount& m) { return m.mountPoint == mount->mountPoint; }),
                     others.end());
        if (HoldsUserFiles(*mount) && (!keepMountPoint || keepMountPoint(mount->mountPoint))) others.push_back(*mount);
    }
    std::sort(others.begin(), others.end(), [](const Mount& a, const Mount& b) { return a.mountPoint < b.mountPoint; });

    std::vector<DriveEntry> drives{root};
    char letter = 'd';
    for (const Mount& m : others) {
        if (letter > 'z') break;
        drives.push_back(DriveEntry{letter++, m.mountPoint, m.fsType});
    }
    return drives;
}

char DriveOfPath(const std::vector<DriveEntry>& drives, std::string_view path) {
    char best = 'c';
    std::size_t bestLength = 0;
    for (const DriveEntry& d : drives) {
        if (IsAtOrUnder(path, d.location) && d.location.size() >= bestLength) {
            best = d.letter;
            bestLength = d.location.size();
        }
    }
    return best;
}

std::optional<std::string> ResolveDriveName(std::string_view name, const std::vector<DriveEntry>& drives) {
    const bool driveForm =
        name.size() >= 3 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':' && name[2] == '\\';
    if (!driveForm) return std::string(name);
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    auto drive = std::find_if(drives.begin(), drives.end(), [&](const DriveEntry& d) { return d.letter == letter; });
    if (drive == drives.end()) return std::nullopt;
    std::string rest(name.substr(3));
    std::replace(rest.begin(), rest.end(), '\\', '/');
    std::string path = drive->location;
    if (path.empty() || path.back() != '/') path += '/';
    return path + rest;
}

std::optional<std::string> ResolveDriveName(std::string_view name) {
    const bool driveForm = name.size() >= 2 && name[1] == ':';
    if (!driveForm) return std::string(name);
    return ResolveDriveName(name, ListDrives());
}

std::vector<DriveEntry> ListDrives() { return DriveMapFromMountInfo(ReadMountInfo(), IsDirectory); }

char CurrentDrive() {
    std::string cwd(4096, '\0');
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) return 'c';
    cwd.resize(cwd.find('\0'));
    return DriveOfPath(ListDrives(), cwd);
}

}  // namespace plat
