// The command line as a monitoring agent or a scheduled task gives it: what it asks for, and what is refused.
#include "cli/arguments.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using cli::Action;

struct AcceptedCase {
    const char* name;
    std::vector<std::string_view> arguments;
    Action action;
    const char* drive;
    int32_t warningMB;
    int32_t criticalMB;
    std::optional<int32_t> boundSeconds;
    int32_t fillMB;
    friend std::ostream& operator<<(std::ostream& os, const AcceptedCase& c) { return os << c.name; }
};

const AcceptedCase kAccepted[] = {
    {"CheckWithTheDefaults", {"--check", "d:"}, Action::Check, "d:", 1024, 256, std::nullopt, 0},
    {"ShortOptionsApartAndAttached",
     {"--check", "d:", "-w", "500", "-c100", "-t3"},
     Action::Check,
     "d:",
     500,
     100,
     3,
     0},
    {"LongOptionsBeforeTheAction",
     {"--warning=2000", "--critical", "300", "--timeout=10", "--check", "/srv/db"},
     Action::Check,
     "/srv/db",
     2000,
     300,
     10,
     0},
    {"EqualThresholds", {"--check", "d:", "-w", "500", "-c", "500"}, Action::Check, "d:", 500, 500, std::nullopt, 0},
    {"ZeroThresholds", {"--check", "d:", "-w", "0", "-c", "0"}, Action::Check, "d:", 0, 0, std::nullopt, 0},
    {"FixWithAWarning", {"--fix", "e:", "-w", "3000"}, Action::Fix, "e:", 3000, 256, std::nullopt, 0},
    {"FillOfNothing", {"--fill", "d:", "0"}, Action::Fill, "d:", 1024, 256, std::nullopt, 0},
    {"FillWithABound", {"-t", "30", "--fill", "d:", "701"}, Action::Fill, "d:", 1024, 256, 30, 701},
    {"ShortHelp", {"-h"}, Action::Help, "", 1024, 256, std::nullopt, 0},
    {"LongVersion", {"--version"}, Action::Version, "", 1024, 256, std::nullopt, 0},
    {"ShortVersion", {"-V"}, Action::Version, "", 1024, 256, std::nullopt, 0},
};

class Accepted : public ::testing::TestWithParam<AcceptedCase> {};

// Catches an option form that plugins accept being refused, a value landing in the wrong field, and defaults that
// are not the documented 1024 and 256 MB.
TEST_P(Accepted, GivesTheRequest) {
    const AcceptedCase& c = GetParam();
    const cli::Parsed parsed = cli::ParseArguments(c.arguments);
    ASSERT_TRUE(parsed.request) << parsed.refusal;
    const cli::Request& r = *parsed.request;
    EXPECT_EQ(r.action, c.action);
    EXPECT_EQ(r.drive, c.drive);
    EXPECT_EQ(r.warningMB, c.warningMB);
    EXPECT_EQ(r.criticalMB, c.criticalMB);
    EXPECT_EQ(r.boundSeconds, c.boundSeconds);
    EXPECT_EQ(r.fillMB, c.fillMB);
}

INSTANTIATE_TEST_SUITE_P(Table, Accepted, ::testing::ValuesIn(kAccepted),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    std::vector<std::string_view> arguments;
    const char* reason;  // a part of the refusal's line
    friend std::ostream& operator<<(std::ostream& os, const RefusedCase& c) { return os << c.name; }
};

const RefusedCase kRefused[] = {
    {"NoAction", {"-w", "500"}, "nothing to do"},
    {"CheckWithoutDrive", {"--check"}, "--check needs a DRIVE"},
    {"OptionInPlaceOfTheDrive", {"--check", "-w", "500"}, "--check needs a DRIVE"},
    {"WarningWithoutValue", {"--check", "d:", "-w"}, "-w needs"},
    {"WarningNotANumber", {"--check", "d:", "-w", "12x"}, "-w needs"},
    {"WarningNegative", {"--check", "d:", "-w", "-5"}, "-w needs"},
    {"WarningBeyond32Bits", {"--check", "d:", "--warning=2147483648"}, "-w needs"},
    {"CriticalAboveWarning", {"--check", "d:", "-c", "2000"}, "above -w"},
    {"NoTime", {"--check", "d:", "-t", "0"}, "-t needs"},
    {"TimeInFractions", {"--check", "d:", "-t", "1.5"}, "-t needs"},
    {"TwoActions", {"--check", "d:", "--fix", "e:"}, "cannot go together"},
    {"FillWithoutSize", {"--fill", "d:"}, "--fill needs"},
    {"FillOfWords", {"--fill", "d:", "ten"}, "'ten'"},
    {"FillOfLess", {"--fill", "d:", "-5"}, "--fill needs"},
    {"FillWithThresholds", {"--fill", "d:", "10", "-w", "5"}, "-w and -c belong"},
    {"ExtraArgument", {"--check", "d:", "e:"}, "unexpected argument 'e:'"},
    {"UnknownOption", {"--check", "d:", "--verbose"}, "unknown option '--verbose'"},
    {"HelpWithMore", {"--help", "--check", "d:"}, "without '--check'"},
    {"VersionWithMore", {"--check", "d:", "-V"}, "-V goes alone"},
};

class Refused : public ::testing::TestWithParam<RefusedCase> {};

// Catches a mistake in a monitoring agent's command line that would run a check nobody asked for (a threshold
// read as 0, a drive taken from an option), instead of the UNKNOWN that tells the administrator.
TEST_P(Refused, SaysWhy) {
    const RefusedCase& c = GetParam();
    const cli::Parsed parsed = cli::ParseArguments(c.arguments);
    EXPECT_FALSE(parsed.request);
    EXPECT_NE(parsed.refusal.find(c.reason), std::string::npos) << parsed.refusal;
}

INSTANTIATE_TEST_SUITE_P(Table, Refused, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
