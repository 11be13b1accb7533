// What DRIVE names on the command line: a letter with a colon on every system, on Linux also a path on the drive.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cli {

struct Drive {
    char letter = 0;        // lower case, as the window's drive list has it
    std::string shown;      // how the lines name it: "d:", or "d: (/srv/db)" for a path
    std::string questions;  // the name its questions go under (platform/drive_questions.h)
};

struct NamedDrive {
    std::optional<Drive> drive;
    std::string why;  // why there is none, for the UNKNOWN line
};

// The drive that `text` names. Only a path asks its drive anything (its links are followed), with the drive's bound.
NamedDrive DriveNamed(const std::string& text);

// "d:", "D:" or "d:\" as the letter d; nothing for any other text.
std::optional<char> LetterNamed(std::string_view text);

// "did not answer within 2 s": the bound of the drive whose questions go under `questions`.
std::string NoAnswerWithin(const std::string& questions);

// What DRIVE may be on this system, for --help: whole lines and a blank one after them.
extern const char* const kDriveForms;

// Where the manual is, for --help.
extern const char* const kManual;

}  // namespace cli
