// The drives the system offers, by letter, for the drive selector.
#pragma once

#include <string>
#include <vector>

namespace plat {

struct DriveEntry {
    char letter = 'c';       // lower case
    std::string location;    // what the selector shows beside the letter: the drive's folder or its volume label
    std::string fileSystem;  // e.g. "ext4", "tmpfs", "NTFS"; may be empty
};

// Every drive that exists now, in letter order. `selected` is the drive the selector shows (0 for none): where
// letters are handed out anew, it keeps its own while it is gone.
std::vector<DriveEntry> ListDrives(char selected = 0);

// The drive of the process's current directory, lower case.
char CurrentDrive();

}  // namespace plat
