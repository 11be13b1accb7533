// The command line of the check, the fix and the fill: what it asks for, or why it cannot be done.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

enum class Action { Help, Version, Check, Fix, Fill };

struct Request {
    Action action = Action::Help;
    std::string drive;  // DRIVE as given
    // The temporary-file size below which the check says WARNING and CRITICAL, in MB.
    int32_t warningMB = 1024;
    int32_t criticalMB = 256;
    int32_t fillMB = 0;                   // --fill's MB
    std::optional<int32_t> boundSeconds;  // -t: how long the drive may take to answer
};

struct Parsed {
    std::optional<Request> request;
    std::string refusal;  // why there is none, one line without its end
};

// The arguments after the program's name.
Parsed ParseArguments(const std::vector<std::string_view>& arguments);

// The usage lines that follow a refusal on standard error, each ending in "\n".
extern const char* const kUsage;

// What --help prints: the usage and every option, `driveForms` (what DRIVE may be on this system) and `manual` (where
// the manual is) in their places.
std::string HelpText(std::string_view driveForms, std::string_view manual);

}  // namespace cli
