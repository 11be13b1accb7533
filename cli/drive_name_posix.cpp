// DRIVE on Linux: a letter as the drive list gives them out, or any path, which stands for the drive that holds it.
#include <cstring>

#include "cli/drive_name.h"
#include "platform/drive_map_posix.h"

namespace cli {

const char* const kDriveForms =
    "DRIVE is a drive letter with a colon, such as d:, as the window lists them,\n"
    "or any path, which stands for the drive that holds it.\n"
    "\n";

const char* const kManual = "man korrimel";

NamedDrive DriveNamed(const std::string& text) {
    if (const std::optional<char> letter = LetterNamed(text)) {
        const std::string shown = std::string(1, *letter) + ":";
        // The mount table alone: nothing is asked of the drive before its free space.
        const std::optional<std::string> mountPoint = plat::RefreshedDriveMap().MountPointOfLetter(*letter);
        if (!mountPoint) return {std::nullopt, shown + " is no drive: no mounted filesystem has that letter"};
        return {Drive{*letter, shown, *mountPoint}, {}};
    }
    const plat::PathsDrive found = plat::DriveHoldingPath(text);
    switch (found.outcome) {
        case plat::PathsDrive::Outcome::Found:
            return {Drive{found.letter, std::string(1, found.letter) + ": (" + text + ")", found.mountPoint}, {}};
        case plat::PathsDrive::Outcome::NoAnswer:
            return {std::nullopt, text + ": its drive " + found.mountPoint + " " + NoAnswerWithin(found.mountPoint)};
        case plat::PathsDrive::Outcome::NoLetter:
            return {std::nullopt, text + " lies on " + found.mountPoint + ", which has no drive letter"};
        case plat::PathsDrive::Outcome::NotThere:
            break;
    }
    return {std::nullopt, text + ": " + std::strerror(found.error)};
}

}  // namespace cli
