// The drives for the drive selector on Linux: the letters that the process's drive map gives out.
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/drive_map_posix.h"
#include "platform/drives.h"

namespace plat {

std::vector<DriveEntry> ListDrives(char selected) {
    SetSelectedDrive(selected);
    return RefreshedDriveMap().Drives();
}

char CurrentDrive() {
    std::string cwd(PATH_MAX, '\0');
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) return 'c';
    cwd.resize(cwd.find('\0'));
    return RefreshedDriveMap().DriveOfPath(cwd);
}

}  // namespace plat
