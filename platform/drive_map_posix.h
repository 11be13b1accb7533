// Drive letters on a system that has none: c: is the root filesystem, d: to z: the other mounts that hold user
// files, each letter kept by its mount point for the whole run.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drives.h"

namespace plat {

// What the letter map asks of the system. The process's map asks the real one; tests answer from fixtures.
struct MountSource {
    // The mount table in the /proc/self/mountinfo format.
    std::function<std::string()> mountTable;
    // Whether a mount point is a folder (a bind-mounted file gets no letter).
    std::function<bool(const std::string& path)> isDirectory;
    // Whether the user may create a file in that folder.
    std::function<bool(const std::string& path)> canCreateFileIn;
    // The user's home folder without links in it, or "" when there is none.
    std::function<std::string()> homeFolder;
};

// The running system's answers.
MountSource SystemMountSource();

class DriveMap {
public:
    explicit DriveMap(MountSource source);

    // Reads the mount table anew. At the first reading the letters go out in mount-point order; later, a
    // mount point not seen before takes the lowest free letter, and one that has gone keeps its letter
    // (it resolves to nothing until the same mount point is back).
    void Refresh();

    // The drives whose mounts are there now, in letter order; each location is the drive's folder.
    std::vector<DriveEntry> Drives() const;

    // "x:\dir\name" becomes the folder of x: joined with "dir/name"; empty when x: is not mounted now.
    // A name that does not start with a letter, a colon and a backslash passes unchanged.
    std::optional<std::string> Resolve(std::string_view name) const;

    // The mounted drive whose mount point is the longest prefix of an absolute path; c: when none is.
    char DriveOfPath(std::string_view path) const;

private:
    struct Slot {
        char letter;
        std::string mountPoint;
        std::string fileSystem;
        // Where "x:\" leads: the mount point, or the home folder where the user cannot write the mount point.
        std::string folder;
        bool mounted;
    };
    MountSource source_;
    std::vector<Slot> slots_;  // c: first, then in the order the letters were given; empty until the first reading
};

// The process's one map, read anew on every call: the drive list, the current drive, the free-space queries
// and every file operation resolve a letter through it.
DriveMap& ProcessDriveMap();

// Starts the process's map afresh over another source, as at program start. For tests.
void ResetDriveMap(MountSource source);

// ResolveDriveName through the process's map, read anew.
std::optional<std::string> ResolveDriveName(std::string_view name);

}  // namespace plat
