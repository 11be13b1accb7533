// The Windows platform layer against the real system: its drives, the current drive, both free-space queries, the
// locale.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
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

// Catches the 64-bit query not being found by name, a wrong calling convention (a crash), or out-values
// read in the wrong order: on a live drive the wrapped cluster product is the caller's free bytes mod 4 GB.
TEST(Win32Disk, RealQueriesAgreeOnALiveDrive) {
    plat::BindDiskQueries();
    ASSERT_NE(plat::Disk().getDiskFreeSpaceExA, nullptr);
    const std::string root = RootPath('c');
    bool agreed = false;
    // Other programs write to the drive meanwhile: three tries for two readings with nothing in between.
    for (int attempt = 0; attempt < 3 && !agreed; ++attempt) {
        uint64_t caller = 0, total = 0, free = 0;
        ASSERT_NE(plat::Disk().getDiskFreeSpaceExA(root.c_str(), &caller, &total, &free), 0);
        const int64_t wrapped = FreeBytesByClusters(root);
        ASSERT_GE(wrapped, 0);
        ASSERT_LE(wrapped, int64_t{0xFFFFFFFF});
        EXPECT_GT(total, 0u);
        EXPECT_LE(free, total);
        agreed = static_cast<uint64_t>(wrapped) == (caller & 0xFFFFFFFFu) && FreeBytesEx(root) == int64_t(free);
    }
    EXPECT_TRUE(agreed);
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
