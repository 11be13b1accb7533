// Drive letters on a system that has none: c: is the root filesystem, d: to z: the other mounts that hold user
// files, each letter kept by its mount point while it is there and while it is gone.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drives.h"

namespace plat {

// What the letter map asks of the system. The process's map asks the real one; tests answer from fixtures.
// Only mountTable is read for the list; the others touch a drive's files, and are asked of the one drive an
// action uses, with a bound on the wait.
struct MountCalls {
    // The mount table in the /proc/self/mountinfo format.
    std::function<std::string()> mountTable;
    // Whether a mount point is a folder (a bind-mounted file leads nowhere).
    std::function<bool(const std::string& path)> isDirectory;
    // Whether the user may create a file in that folder.
    std::function<bool(const std::string& path)> canCreateFileIn;
    // The user's home folder without links in it, or "" when there is none.
    std::function<std::string()> homeFolder;
};

// The process's one table, the running system's answers unless a test has put others in.
MountCalls& Mounts();

// Where a drive name leads: the path, and the drive whose files it touches (for the bound on questions to it).
struct DrivePath {
    std::string path;
    std::string drive;
};

class DriveMap {
public:
    explicit DriveMap(MountCalls calls);

    // Asks the system through other calls from now on; the letters given so far stay.
    void SetCalls(MountCalls calls) { calls_ = std::move(calls); }

    // Reads the mount table anew, and nothing else; a table unchanged since the last reading changes nothing. At the
    // first reading the letters go out in mount-point order; later, a mount point not seen before takes the lowest free
    // letter, or, when none is free, the letter of the mount that has been gone longest (never the selected drive's).
    // One that has gone keeps its letter until then, and resolves to nothing until the same mount point is back.
    void Refresh();

    // The drive the selector shows, whose letter is never given away while its mount is gone.
    void SetSelected(char letter) { selected_ = letter; }

    // The drives whose mounts are there now, in letter order. Each location is the drive's folder where it has
    // been worked out (by a Resolve), otherwise its mount point.
    std::vector<DriveEntry> Drives() const;

    // "x:\dir\name" becomes the folder of x: joined with "dir/name"; nothing when x: is not mounted now, or when
    // its folder cannot be worked out (the drive did not answer in time, or its mount point is no folder). The
    // folder is worked out at a letter's first use after its mount appeared. A name that does not start with a
    // letter, a colon and a backslash passes unchanged, on the drive that holds it.
    std::optional<DrivePath> Resolve(std::string_view name);

    // The mounted drive whose mount point is the longest prefix of an absolute path; c: when none is.
    char DriveOfPath(std::string_view path) const;

    // The mount point of a letter whose mount is there now: the name its questions go under.
    std::optional<std::string> MountPointOfLetter(char letter) const;

    // The mount point of the filesystem that holds an absolute path, lettered or not, by the last reading.
    std::string MountHolding(std::string_view path) const { return DriveOfOtherPath(path); }

    // The letter of a mount point whose mount is there now; nothing for one without a letter.
    std::optional<char> LetterAt(std::string_view mountPoint) const;

private:
    struct Slot {
        char letter;
        std::string mountPoint;
        std::string fileSystem;
        // Where "x:\" leads (the mount point, or the home folder where the user cannot write the mount point);
        // empty until worked out.
        std::string folder;
        bool mounted;
        // The reading at which the mount was first seen gone, for handing out the letter gone longest.
        uint64_t goneSince;
        // The reading at which the mount was last seen appear: a folder worked out for an earlier one is not its.
        uint64_t mountedSince;
    };
    // Works the folder of a mounted letter out where it is not known yet (a question to its drive).
    std::optional<std::string> FolderOf(char letter);
    Slot* SlotOf(char letter);
    // The drive a path in no drive form touches: the mount that holds it, by the last reading.
    std::string DriveOfOtherPath(std::string_view path) const;

    MountCalls calls_;
    std::vector<Slot> slots_;  // c: first, then in the order the letters were given; empty until the first reading
    std::vector<std::string> mountPoints_;  // every mount point of the last reading, lettered or not
    std::string lastTable_;                 // the text of the last reading
    uint64_t readings_ = 0;
    char selected_ = 0;
};

// The letter of a name in the drive form "x:\\..." (lower case), or nothing for any other name.
std::optional<char> DriveLetterOf(std::string_view name);

// The process's one map, refreshed from the mount table (through Mounts()) before it is returned: letters may be
// given out or taken back. The drive list, the current drive, the free-space queries and every file operation
// resolve a letter through it. Its slots may change under anything that holds on to them across an event pass.
DriveMap& RefreshedDriveMap();

// Tells the process's map which drive the selector shows, before the map is next read.
void SetSelectedDrive(char letter);

// Starts the process's letters afresh, as at program start. For tests.
void ResetDriveMap();

// A drive name through the process's map, read anew. A name in no drive form passes unchanged.
std::optional<DrivePath> ResolveDriveName(std::string_view name);

// The drive that holds a path, for a command line that names a drive by a folder on it.
struct PathsDrive {
    enum class Outcome {
        Found,     // `letter` holds it
        NotThere,  // the path leads nowhere: `error` says why (an errno)
        NoAnswer,  // the drive at `mountPoint` did not answer within its bound
        NoLetter,  // it lies on the filesystem at `mountPoint`, which has no letter (see HoldsUserFiles)
    };
    Outcome outcome = Outcome::NotThere;
    char letter = 0;
    std::string mountPoint;
    int error = 0;
};

// The path (relative ones from the current folder) with its links followed, as the drive that holds it, through
// the process's map read anew. The links are followed on the thread of the drive that the path names before, with
// its bound: a path on a share whose server is gone must not hold the caller.
PathsDrive DriveHoldingPath(const std::string& path);

}  // namespace plat
