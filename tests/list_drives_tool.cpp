// Prints the drive list as the program's selector gets it, a line per drive ("x: location"), so that a test
// driving the real window knows which letter a mount of its own has.
#include <cstdio>

#include "platform/drives.h"

int main() {
    for (const plat::DriveEntry& drive : plat::ListDrives()) std::printf("%c: %s\n", drive.letter, drive.location.c_str());
    return 0;
}
