// The drive-letter form of DRIVE, which every system reads alike, and the bound a drive did not answer within.
#include "cli/drive_name.h"

#include "platform/drive_questions.h"

namespace cli {
namespace {

// ASCII letters alone, whatever the locale says.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::optional<char> LetterNamed(std::string_view text) {
    if (text.size() < 2 || text.size() > 3 || !IsLetter(text[0]) || text[1] != ':') return std::nullopt;
    if (text.size() == 3 && text[2] != '\\' && text[2] != '/') return std::nullopt;
    return static_cast<char>(text[0] | 0x20);
}

std::string NoAnswerWithin(const std::string& questions) {
    const long long ms = plat::DriveAnswerBound(questions).count();
    std::string seconds = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        std::string tenths = std::to_string(ms % 1000 / 100);
        seconds += "." + tenths;
    }
    return "did not answer within " + seconds + " s";
}

}  // namespace cli
