// The Windows platform layer against the real system: its drives, the current drive, both free-space queries, the
// locale.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/free_space_probes.h"
#include "platform/disk_queries.h"
#include "platform/drives.h"
#include "platform/locale_info.h"

namespace {

std::string LettersOf(const std::vector<plat::DriveEntry>& drives) {
    std::string letters;
    for (const auto& d : drives) letters += d.letter;
    return letters;
}

// The drives as the system tells them one root at a time, independently of the logical-drive mask.
std::string LettersWithARoot() {
    std::string letters;
    for (char c = 'a'; c <= 'z'; ++c) {
        const char root[] = {static_cast<char>(c - 'a' + 'A'), ':', '\\', '\0'};
        if (::GetDriveTypeA(root) != DRIVE_NO_ROOT_DIR) letters += c;
    }
    return letters;
}

// Catches made-up or missing drives, upper-case letters and a list out of letter order.
TEST(Win32Drives, ListIsTheSystemsDrivesInLowerCase) {
    const std::string letters = LettersOf(plat::ListDrives());
    EXPECT_EQ(letters, LettersWithARoot());
    EXPECT_NE(letters.find('c'), std::string::npos);
}

// Wine maps z: to the Unix root; real Windows seldom has a z: at all.
TEST(Win32Drives, WineRootDriveIsListed) {
    if (::GetDriveTypeA("Z:\\") == DRIVE_NO_ROOT_DIR) GTEST_SKIP() << "no z: on this system";
    EXPECT_NE(LettersOf(plat::ListDrives()).find('z'), std::string::npos);
}

class CurrentDirectoryKept : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GT(::GetCurrentDirectoryA(sizeof saved_, saved_), 0u); }
    void TearDown() override { ::SetCurrentDirectoryA(saved_); }
    char saved_[MAX_PATH + 1] = {};
};

// Catches a current drive that ignores the current directory or comes back in upper case.
TEST_F(CurrentDirectoryKept, CurrentDriveFollowsTheCurrentDirectory) {
    for (const char* dir : {"C:\\", "c:\\windows", "Z:\\"}) {
        if (!::SetCurrentDirectoryA(dir)) continue;
        EXPECT_EQ(plat::CurrentDrive(), static_cast<char>(dir[0] | 0x20)) << dir;
    }
}

// The drive the live readings are taken on: one of the test's own that nothing else writes to, with its free
// bytes as the system counts them, where the test command made one (tests/wine_on_own_drive.sh as root);
// otherwise c:, which other programs write to meanwhile.
struct LiveDrive {
    char letter = 'c';
    std::optional<uint64_t> knownFree;
};

LiveDrive DriveForLiveReadings() {
    LiveDrive drive;
    const char* letter = std::getenv("KORRIMEL_OWN_DRIVE");
    const char* free = std::getenv("KORRIMEL_OWN_DRIVE_FREE");
    if (letter != nullptr && letter[0] != '\0') {
        drive.letter = letter[0];
        if (free != nullptr) drive.knownFree = std::strtoull(free, nullptr, 10);
    }
    return drive;
}

struct ExReading {
    uint64_t caller = 0, total = 0, free = 0;
    bool operator==(const ExReading&) const = default;
};

// Catches the 64-bit query not being found by name, a wrong calling convention (a crash), or out-values read in
// the wrong order: on a live drive the wrapped cluster product is the caller's free bytes mod 4 GB, and on a drive
// of the test's own both figures are the free space the system counts there.
TEST(Win32Disk, RealQueriesAgreeOnALiveDrive) {
    plat::BindDiskQueries();
    ASSERT_NE(plat::Disk().getDiskFreeSpaceExA, nullptr);
    const LiveDrive drive = DriveForLiveReadings();
    const std::string root = RootPath(drive.letter);
    auto read = [&root]() -> std::optional<ExReading> {
        ExReading r;
        if (plat::Disk().getDiskFreeSpaceExA(root.c_str(), &r.caller, &r.total, &r.free) == 0) return std::nullopt;
        return r;
    };
    // The probes' figures count only when the drive held still from a reading before them to one after them.
    // Others may write to c: at any moment: a bounded number of tries for such a moment. Nothing writes to a
    // drive of our own, so there a change is itself a fault.
    const int tries = drive.knownFree ? 1 : 1000;
    for (int attempt = 0; attempt < tries; ++attempt) {
        const std::optional<ExReading> before = read();
        const int64_t wrapped = FreeBytesByClusters(root);
        const int64_t ex = FreeBytesEx(root);
        const std::optional<ExReading> after = read();
        ASSERT_TRUE(before && after) << "the 64-bit query failed on " << root;
        if (*before != *after) continue;
        EXPECT_GT(before->total, 0u);
        EXPECT_LE(before->free, before->total);
        ASSERT_GE(wrapped, 0);
        EXPECT_EQ(static_cast<uint64_t>(wrapped), before->caller & 0xFFFFFFFFu) << root;
        EXPECT_EQ(ex, static_cast<int64_t>(before->free)) << root;
        if (drive.knownFree) {
            EXPECT_EQ(before->free, *drive.knownFree) << root;
            EXPECT_EQ(before->caller, *drive.knownFree) << root;
            // The test's own drive is larger than 4 GB, so the wrap shows.
            EXPECT_NE(static_cast<uint64_t>(wrapped), before->free) << root;
        }
        return;
    }
    if (drive.knownFree) FAIL() << root << ", the test's own drive that nothing else writes to, changed meanwhile";
    FAIL() << root << " changed between the readings around the probes at each of " << tries << " tries";
}

// Catches a failed query reported as a figure, or a dialog asking for a disk (the test would hang).
TEST(Win32Disk, LetterWithoutADriveFailsBothProbes) {
    plat::BindDiskQueries();
    const std::string present = LettersWithARoot();
    char absent = 0;
    for (char c = 'y'; c > 'c' && absent == 0; --c)
        if (present.find(c) == std::string::npos) absent = c;
    ASSERT_NE(absent, 0);
    EXPECT_EQ(FreeBytesByClusters(RootPath(absent)), ProbeFailed);
    EXPECT_EQ(FreeBytesEx(RootPath(absent)), ProbeFailed);
}

// Restores the user's decimal separator however the test ends.
class UserDecimalSeparator : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GT(::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, saved_, 8), 0); }
    void TearDown() override { ::SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, saved_); }
    wchar_t saved_[8] = {};
};

// Catches the language's default read instead of the user's own setting, and a separator outside ASCII
// handed on in the ANSI code page instead of UTF-8.
TEST_F(UserDecimalSeparator, IsTheUsersSettingInUtf8) {
    struct Case {
        const wchar_t* set;
        const char* expected;
    };
    for (const Case& c : {Case{L",", ","}, Case{L"\u066B", "\xD9\xAB"}, Case{L"::", "::"}}) {
        ASSERT_TRUE(::SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, c.set));
        EXPECT_EQ(plat::DecimalSeparator(), c.expected);
    }
}

}  // namespace
