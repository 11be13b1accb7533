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

// Every drive that exists now, in letter order.
std::vector<DriveEntry> ListDrives();

// The drive of the process's current directory, lower case.
char CurrentDrive();

}  // namespace plat
