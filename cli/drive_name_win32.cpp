// DRIVE on Windows: a drive letter with a colon.
#include "cli/drive_name.h"
#include "core/free_space_probes.h"
#include "platform/files_win32.h"

namespace cli {

const char* const kDriveForms = "DRIVE is a drive letter with a colon, such as d:.\n\n";

const char* const kManual = "README.txt beside korrimel.exe";

// Checks the form alone: a well-formed letter with no drive behind it still yields a Drive, and
// ReadDrive then finds that its free space cannot be told.
NamedDrive DriveNamed(const std::string& text) {
    const std::optional<char> letter = LetterNamed(text);
    if (!letter) return {std::nullopt, "'" + text + "' is no drive: DRIVE is a letter with a colon, such as d:"};
    // "D:\" gives letter 'd', shown as "d:"; ReadDrive later looks up an unanswered question under
    // the third field.
    return {Drive{*letter, std::string(1, *letter) + ":", plat::DriveOfName(RootPath(*letter))}, {}};
}

}  // namespace cli
