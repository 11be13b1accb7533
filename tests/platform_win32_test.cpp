// The Windows platform layer against the real system: its drives, the current drive, both free-space queries, the
// locale, and the events its threads wait on.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/dummy_file_filler.h"
#include "core/free_space_probes.h"
#include "platform/disk_queries.h"
#include "platform/drives.h"
#include "platform/locale_info.h"
#include "platform/threads.h"
#include "platform/threads_win32.h"
#include "platform/utf16_win32.h"
#include "tests/lines_pane.h"
#include "tests/swapped_calls.h"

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

// Catches a label lost or garbled on its way to the list (under Wine it is read through a handle on the drive's root,
// not with GetVolumeInformationW): each fixed drive shows the label that GetVolumeInformationW gives it, in brackets.
// Where KORRIMEL_LABELLED_DRIVE names a drive and its label ("g:Übung 7", as the vanished-drive test sets it), that
// drive must be listed with it.
TEST(Win32Drives, FixedDrivesShowTheirLabels) {
    const std::vector<plat::DriveEntry> drives = plat::ListDrives();
    for (const plat::DriveEntry& d : drives) {
        const wchar_t root[] = {static_cast<wchar_t>(d.letter - 'a' + 'A'), L':', L'\\', L'\0'};
        if (::GetDriveTypeW(root) != DRIVE_FIXED) continue;
        wchar_t label[MAX_PATH + 1] = {};
        ASSERT_TRUE(::GetVolumeInformationW(root, label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0))
            << d.letter;
        const std::string name = plat::Utf8FromUtf16(label);
        EXPECT_EQ(d.location, name.empty() ? "" : "[" + name + "]") << d.letter;
    }
    // Read wide: the label need not be in the ANSI code page.
    const wchar_t* variable = ::_wgetenv(L"KORRIMEL_LABELLED_DRIVE");
    const std::string labelled = variable != nullptr ? plat::Utf8FromUtf16(variable) : std::string();
    if (labelled.size() < 3) return;
    const auto it =
        std::find_if(drives.begin(), drives.end(), [&](const plat::DriveEntry& d) { return d.letter == labelled[0]; });
    ASSERT_NE(it, drives.end()) << labelled[0] << ": is not listed";
    EXPECT_EQ(it->location, std::string("[").append(labelled, 2).append("]"));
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

// Catches a fill's end after which btrfs under Wine still reports the free space from before the fill (its
// transaction not committed, which no flush does): right after "... finished", the 64-bit query counts the 64 MB the
// fill wrote. Where KORRIMEL_BTRFS_DRIVE names a btrfs drive of the test's own (btrfs_drive_wine_test.sh).
TEST(Win32VolumeCommit, ReportRightAfterAFillCountsIt) {
    const char* letter = std::getenv("KORRIMEL_BTRFS_DRIVE");
    if (letter == nullptr || *letter == '\0') GTEST_SKIP() << "no btrfs drive of the test's own here";
    plat::BindDiskQueries();
    const std::string root = RootPath(*letter);
    const std::string name = root + "X.BIN";
    constexpr int kChunks = 64;
    const int64_t before = FreeBytesEx(root);
    ASSERT_GT(before, 0) << root;
    AllocFillBuffer();
    LinesPane pane;
    FillRunning = true;
    FillDummyFile(name, kChunks, pane);
    FillRunning = false;
    ASSERT_FALSE(pane.lines.empty());
    EXPECT_EQ(pane.lines.back(), "... finished");
    const int64_t after = FreeBytesEx(root);
    ::DeleteFileA(name.c_str());
    EXPECT_GE(before - after, int64_t{kChunks} * 1048576) << before << " bytes free before the fill, " << after
                                                          << " right after it";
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

// ---- Events: on a word of memory where the system has the waits for one (Windows 8 on, Wine), else on the
// system's event (XP to 7); both ways are tried wherever the first exists ----

struct EventWay {
    const char* name;
    bool onAddress;
};
void PrintTo(const EventWay& way, std::ostream* os) { *os << way.name; }

class Win32Event : public ::testing::TestWithParam<EventWay> {
protected:
    void SetUp() override {
        if (GetParam().onAddress && plat::AddressWaits().waitOnAddress == nullptr)
            GTEST_SKIP() << "this system has no waits on a word of memory";
        if (!GetParam().onAddress) {
            calls_->waitOnAddress = nullptr;
            calls_->wakeByAddressAll = nullptr;
        }
    }
    SwappedCalls<plat::AddressWaitCalls> calls_{plat::AddressWaits()};
};

struct Waiter {
    plat::Event* event;
    bool raised = false;
    DWORD returnedAt = 0;
};

DWORD WINAPI WaitLong(void* param) {
    auto* w = static_cast<Waiter*>(param);
    w->raised = w->event->Wait(std::chrono::seconds(20));
    w->returnedAt = ::GetTickCount();
    return 0;
}

// Catches a raise that wakes nobody (the waits then end only at their limit, 20 s on) or only one of several waits,
// as a wake-one primitive would.
TEST_P(Win32Event, RaiseWakesEveryWaitAtOnce) {
    plat::Event event;
    Waiter waiters[3] = {{&event}, {&event}, {&event}};
    HANDLE threads[3];
    for (int i = 0; i < 3; ++i) {
        threads[i] = ::CreateThread(nullptr, 0, &WaitLong, &waiters[i], 0, nullptr);
        ASSERT_NE(threads[i], nullptr);
    }
    ::Sleep(200);  // all three asleep in their waits
    const DWORD raisedAt = ::GetTickCount();
    event.Raise();
    EXPECT_EQ(::WaitForMultipleObjects(3, threads, TRUE, 30000), WAIT_OBJECT_0);
    for (int i = 0; i < 3; ++i) {
        ::CloseHandle(threads[i]);
        EXPECT_TRUE(waiters[i].raised) << i;
        EXPECT_LT(waiters[i].returnedAt - raisedAt, 10000u) << i << ": woken only by its limit";
    }
}

// Catches a reset that leaves the event raised, a wait that ignores its limit, and one that misses a raise made
// before it began.
TEST_P(Win32Event, StaysAsLastRaisedOrReset) {
    plat::Event event;
    EXPECT_FALSE(event.Wait(std::chrono::milliseconds(30)));
    event.Raise();
    EXPECT_TRUE(event.Wait(std::chrono::milliseconds(0)));
    EXPECT_TRUE(event.Wait(std::chrono::milliseconds(30)));
    event.Reset();
    const DWORD start = ::GetTickCount();
    EXPECT_FALSE(event.Wait(std::chrono::milliseconds(100)));
    EXPECT_GE(::GetTickCount() - start, 90u);
}

INSTANTIATE_TEST_SUITE_P(Table, Win32Event,
                         ::testing::Values(EventWay{"OnAWordOfMemory", true}, EventWay{"OnTheSystemsEvent", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
