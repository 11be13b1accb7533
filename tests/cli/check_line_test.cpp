// The check's status and line from a drive's free space, against independent figures.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "cli/check.h"

namespace cli {
// Statuses by name in a failure's message.
std::ostream& operator<<(std::ostream& os, Status status) {
    const char* const names[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
    return os << names[static_cast<int>(status)];
}
}  // namespace cli

namespace {

using cli::Status;

constexpr int64_t kMB = 1'048'576;
constexpr int64_t kGB = 1024 * kMB;

struct StatusCase {
    const char* name;
    int64_t freeBytes;
    cli::Thresholds thresholds;
    Status status;
    friend std::ostream& operator<<(std::ostream& os, const StatusCase& c) { return os << c.name; }
};

// Below 4 GB the temporary-file size is the free MB plus one; above, the MB past the last multiple of 4 GB plus one.
const StatusCase kStatusCases[] = {
    {"AtTheWarning", 1023 * kMB, {1024, 256}, Status::Ok},
    {"JustBelowTheWarning", 1022 * kMB, {1024, 256}, Status::Warning},
    {"AtTheCritical", 255 * kMB, {1024, 256}, Status::Warning},
    {"JustBelowTheCritical", 254 * kMB, {1024, 256}, Status::Critical},
    {"EmptyDrive", 0, {1024, 256}, Status::Critical},
    {"WrappedToLittle", 8 * kGB + 100 * kMB, {1024, 256}, Status::Critical},
    {"WrappedTo700MB", 4 * kGB + 700 * kMB, {1024, 256}, Status::Warning},
    {"JustBelow4GB", 4 * kGB - kMB, {1024, 256}, Status::Ok},
    {"TheAdministratorsOwn", 4 * kGB + 700 * kMB, {500, 100}, Status::Ok},
    {"NeverAlerting", 0, {0, 0}, Status::Ok},
};

class CheckStatus : public ::testing::TestWithParam<StatusCase> {};

// Catches a threshold that alerts at its own value (check_disk's integer thresholds alert below it), WARNING and
// CRITICAL swapped, and a status taken from the true free space instead of the figure the engine sees.
TEST_P(CheckStatus, FollowsTheTemporaryFileSize) {
    const StatusCase& c = GetParam();
    EXPECT_EQ(cli::StatusOf(cli::ReadingOf(c.freeBytes), c.thresholds), c.status);
}

INSTANTIATE_TEST_SUITE_P(Table, CheckStatus, ::testing::ValuesIn(kStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Catches a line that a monitoring system cannot parse: the status word, the perfdata after "|", its thresholds in
// the plugins' range form ("1024:" alerts below 1024) and the free space in whole MB.
TEST(CheckLine, InThePluginsForm) {
    EXPECT_EQ(cli::CheckLine("d:", cli::ReadingOf(5'000'000'000), {1024, 256}),
              "KORRIMEL WARNING - d: temporary files up to 673 MB (4768 MB free) | "
              "tempfile=673MB;1024:;256:;0;4097 free=4768MB;;;0;");
    cli::Reading unanswered;
    unanswered.why = "d: did not answer within 2 s";
    EXPECT_EQ(cli::CheckLine("d:", unanswered, {1024, 256}), "KORRIMEL UNKNOWN - d: did not answer within 2 s");
    EXPECT_EQ(cli::StatusOf(unanswered, {0, 0}), Status::Unknown);
}

}  // namespace
