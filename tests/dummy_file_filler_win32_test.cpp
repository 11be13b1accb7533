// The filler against what Windows can put at the file's name (folders, read-only and locked files, links, devices)
// and against a flush that is slow or fails.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "filler_fixture.h"
#include "platform/drive_questions.h"
#include "platform/files_win32.h"

namespace {

using namespace filler_test;

struct Planted {
    HANDLE held = INVALID_HANDLE_VALUE;  // a handle another program would hold open during the fill
    bool supported = true;
};

struct PlantedCase {
    const char* name;
    Planted (*plant)(const fs::path& at, const fs::path& dir);
    const char* contentKept;  // what X.BIN itself holds and must still hold; nullptr when it is no file
    // Names the case in test listings instead of dumping its bytes.
    friend std::ostream& operator<<(std::ostream& os, const PlantedCase& c) { return os << c.name; }
};

void WriteText(const fs::path& at, const char* text) { std::ofstream(at, std::ios::binary) << text; }

const PlantedCase kPlanted[] = {
    {"Directory",
     [](const fs::path& at, const fs::path&) {
         fs::create_directory(at);
         return Planted{};
     },
     nullptr},
    {"ReadOnlyAttribute",
     [](const fs::path& at, const fs::path&) {
         WriteText(at, "keep");
         ::SetFileAttributesW(at.c_str(), FILE_ATTRIBUTE_READONLY);
         return Planted{};
     },
     "keep"},
    {"OpenWithoutSharing",
     [](const fs::path& at, const fs::path&) {
         WriteText(at, "keep");
         return Planted{
             ::CreateFileW(at.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
     },
     "keep"},
    {"HardLinkToAnotherFile",
     [](const fs::path& at, const fs::path& dir) {
         WriteText(dir / "victim", "victim");
         return Planted{INVALID_HANDLE_VALUE, ::CreateHardLinkW(at.c_str(), (dir / "victim").c_str(), nullptr) != 0};
     },
     "victim"},
    {"SymbolicLinkToAnotherFile",
     [](const fs::path& at, const fs::path& dir) {
         WriteText(dir / "victim", "victim");
         ::CreateSymbolicLinkW(at.c_str(), (dir / "victim").c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
         // Some systems (Wine among them) report success without making the link: look for it.
         const DWORD attributes = ::GetFileAttributesW(at.c_str());
         const bool made = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
         return Planted{INVALID_HANDLE_VALUE, made};
     },
     nullptr},
};

class FillerPlanted : public Filler, public ::testing::WithParamInterface<PlantedCase> {};

// Catches a fill that writes into a folder, a read-only or locked file, or through a link to its target.
TEST_P(FillerPlanted, IsRefusedAndLeftAlone) {
    const PlantedCase& c = GetParam();
    const fs::path at = file_;
    Planted planted = c.plant(at, dir_);
    if (!planted.supported) GTEST_SKIP() << "this system cannot make " << c.name;
    const DWORD attributesBefore = ::GetFileAttributesW(at.c_str());
    ASSERT_NE(attributesBefore, INVALID_FILE_ATTRIBUTES);

    const Lines lines = Fill(file_, 2);
    if (planted.held != INVALID_HANDLE_VALUE) ::CloseHandle(planted.held);

    EXPECT_EQ(lines, (Lines{"Filling Dummy-File...", "... ERROR"}));
    EXPECT_EQ(::GetFileAttributesW(at.c_str()), attributesBefore);
    if (c.contentKept != nullptr) {
        const std::string now = Contents(file_);
        // Compared as a flag: a failure would otherwise print megabytes of zeros.
        EXPECT_TRUE(now == c.contentKept) << "X.BIN now holds " << now.size() << " bytes";
    }
    if (fs::exists(dir_ / "victim")) {
        EXPECT_EQ(Contents((dir_ / "victim").string()), "victim");
    }
    // Read-only files cannot be deleted, and the folder is removed after the test.
    ::SetFileAttributesW(at.c_str(), FILE_ATTRIBUTE_NORMAL);
}

INSTANTIATE_TEST_SUITE_P(Table, FillerPlanted, ::testing::ValuesIn(kPlanted),
                         [](const auto& info) { return std::string(info.param.name); });

// The file's information with its system call replaced, put back however the test ends.
class FillerSeesALink : public Filler {
protected:
    SwappedCalls<plat::FileCalls> files_{plat::Files()};
};

// Catches a fill that grows what a link at X.BIN points to. Wine makes no reparse points (its CreateSymbolicLinkW
// reports success and makes nothing, and it sets none with FSCTL_SET_REPARSE_POINT), so the case above runs only on
// Windows; here the system reports the file at the name, opened as it is, as a link.
TEST_F(FillerSeesALink, ReparsePointIsRefusedAndLeftAlone) {
    WriteText(file_, "keep");
    files_->getFileInformationByHandle = [](void* file, void* info) -> int {
        auto* facts = static_cast<BY_HANDLE_FILE_INFORMATION*>(info);
        if (::GetFileInformationByHandle(file, facts) == 0) return 0;
        facts->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        return 1;
    };
    EXPECT_EQ(Fill(file_, 2), (Lines{"Filling Dummy-File...", "... ERROR"}));
    files_->getFileInformationByHandle = files_.Saved().getFileInformationByHandle;
    EXPECT_TRUE(Contents(file_) == "keep") << "X.BIN now holds " << Contents(file_).size() << " bytes";
}

// The flush with its system call replaced, put back however the test ends.
class FillerFlush : public Filler {
protected:
    SwappedCalls<plat::FileCalls> files_{plat::Files()};
};

// What the replaced flush and the event pass share; the flush runs on a thread of its own.
struct FlushMeeting {
    HANDLE released = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD windowThread = ::GetCurrentThreadId();
    std::atomic<bool> flushing{false};
    std::atomic<int> passesDuringFlush{0};
    ~FlushMeeting() { ::CloseHandle(released); }
};
FlushMeeting* meeting = nullptr;

// A flush that lasts until the window has handled an event: a message arrives for the window thread, and only an
// event pass run during the flush lets it end; after 5 s it gives up and fails.
int KORRIMEL_SYSCALL FlushAwaitingAnEventPass(void*) {
    meeting->flushing = true;
    ::PostThreadMessageW(meeting->windowThread, WM_APP, 0, 0);
    const bool released = ::WaitForSingleObject(meeting->released, 5000) == WAIT_OBJECT_0;
    meeting->flushing = false;
    return released;
}

int KORRIMEL_SYSCALL FlushFailing(void*) { return 0; }

// Catches a flush that freezes the window until the disk is done (the window would not repaint or take STOP).
TEST_F(FillerFlush, WindowHandlesEventsWhileTheFileIsFlushed) {
    FlushMeeting shared;
    meeting = &shared;
    files_->flushFileBuffers = &FlushAwaitingAnEventPass;
    PumpRuns([&](int) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        if (shared.flushing) {
            ++shared.passesDuringFlush;
            ::SetEvent(shared.released);
        }
    });
    EXPECT_EQ(Fill(file_, 2), (Lines{"Filling Dummy-File...", "... finished"}));
    EXPECT_GE(shared.passesDuringFlush, 1);
    EXPECT_EQ(fs::file_size(file_), 2 * kChunk);
    meeting = nullptr;
}

// Catches a failed flush (the data never reached the device) reported as finished.
TEST_F(FillerFlush, FailedFlushEndsInError) {
    files_->flushFileBuffers = &FlushFailing;
    EXPECT_EQ(Fill(file_, 2), (Lines{"Filling Dummy-File...", "... ERROR"}));
    // A fill after it works again: the failed one closed its file.
    files_->flushFileBuffers = files_.Saved().flushFileBuffers;
    pane_.Clear();
    EXPECT_EQ(Fill(file_, 1), (Lines{"Filling Dummy-File...", "... finished"}));
    EXPECT_EQ(fs::file_size(file_), 3 * kChunk);
}

// A call on the file that does not return until the test lets it go, as on a mapped drive whose server has gone.
// Shared with a call given up on, which may return after the test: it lives for the whole run.
struct StuckCall {
    HANDLE released = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> calls{0};
};
StuckCall& Stuck() {
    static auto* stuck = new StuckCall;
    return *stuck;
}

int KORRIMEL_SYSCALL InformationOnceLetGo(void* file, void* info) {
    ++Stuck().calls;
    ::WaitForSingleObject(Stuck().released, INFINITE);
    return ::GetFileInformationByHandle(file, static_cast<BY_HANDLE_FILE_INFORMATION*>(info));
}

// Whether the file can be opened without sharing it: no handle of the fill is left on it.
bool NoHandleLeftOn(const std::string& name) {
    HANDLE h = ::CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
}

// Catches a call on a drive that does not answer freezing the window or the fill for good (no bound, no event
// pass), a second fill stacking another wait on the same drive, and the handle that a late open returns left open.
TEST_F(FillerFlush, CallThatDoesNotReturnEndsTheFillAfterTheBound) {
    WriteText(file_, "keep");
    ::ResetEvent(Stuck().released);
    Stuck().calls = 0;
    files_->getFileInformationByHandle = &InformationOnceLetGo;
    PumpRuns([](int) {});
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Fill(file_, 2), (Lines{"Filling Dummy-File...", "... ERROR"}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, plat::kDriveAnswerLimit + std::chrono::seconds(2));
    EXPECT_GT(passes_, 0);

    pane_.Clear();
    started = std::chrono::steady_clock::now();
    EXPECT_EQ(Fill(file_, 1), (Lines{"Filling Dummy-File...", "... ERROR"}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_EQ(Stuck().calls, 1);

    ::SetEvent(Stuck().released);
    for (int i = 0; i < 500 && !NoHandleLeftOn(file_); ++i) ::Sleep(10);
    EXPECT_TRUE(NoHandleLeftOn(file_));
    EXPECT_TRUE(Contents(file_) == "keep") << "X.BIN now holds " << Contents(file_).size() << " bytes";
    for (int i = 0; i < 500 && plat::DriveStillAsked(plat::DriveOfName(file_)); ++i) ::Sleep(10);
}

// How the third write of a fill that hangs returns once let go: half its chunk written and failing, as a write to a
// mapped drive whose server went away in the middle of it, or whole and late, as a slow server's.
struct LateWrite {
    const char* name;
    bool fails;
    uintmax_t chunksLeft;
    friend std::ostream& operator<<(std::ostream& os, const LateWrite& c) { return os << c.name; }
};
const LateWrite kLateWrites[] = {{"HalfAndFailing", true, 2}, {"WholeAndLate", false, 3}};
const LateWrite* lateWrite = nullptr;

int KORRIMEL_SYSCALL WriteHangingAtTheThird(void* file, const void* data, unsigned long size, unsigned long* written) {
    if (++Stuck().calls != 3) return ::WriteFile(file, data, size, written, nullptr);
    if (!lateWrite->fails) {
        ::WaitForSingleObject(Stuck().released, INFINITE);
        return ::WriteFile(file, data, size, written, nullptr);
    }
    unsigned long half = 0;
    ::WriteFile(file, data, size / 2, &half, nullptr);
    ::WaitForSingleObject(Stuck().released, INFINITE);
    *written = half;
    ::SetLastError(ERROR_NETNAME_DELETED);
    return 0;
}

class FillerLateWrite : public FillerFlush, public ::testing::WithParamInterface<LateWrite> {};

// Catches a write given up on that leaves a half chunk in the file when it returns, or its handle open, and a chunk
// sent on ahead that is written after the fill gave up.
TEST_P(FillerLateWrite, LeavesWholeChunksOnlyAndNothingAfter) {
    lateWrite = &GetParam();
    ::ResetEvent(Stuck().released);
    Stuck().calls = 0;
    files_->writeFile = &WriteHangingAtTheThird;
    PumpRuns([](int) {});
    EXPECT_EQ(Fill(file_, 5), (Lines{"Filling Dummy-File...", "... ERROR"}));
    ::SetEvent(Stuck().released);
    for (int i = 0; i < 500 && !NoHandleLeftOn(file_); ++i) ::Sleep(10);
    EXPECT_TRUE(NoHandleLeftOn(file_));
    EXPECT_EQ(fs::file_size(file_), GetParam().chunksLeft * kChunk);
    EXPECT_EQ(Stuck().calls, 3);
    for (int i = 0; i < 500 && plat::DriveStillAsked(plat::DriveOfName(file_)); ++i) ::Sleep(10);
}

INSTANTIATE_TEST_SUITE_P(Table, FillerLateWrite, ::testing::ValuesIn(kLateWrites),
                         [](const auto& info) { return std::string(info.param.name); });

// Catches a device name being opened and written as if it were the dummy file.
TEST_F(Filler, DeviceNameIsRefused) {
    for (const char* device : {"NUL", "\\\\.\\NUL"}) {
        pane_.Clear();
        EXPECT_EQ(Fill(device, 2), (Lines{"Filling Dummy-File...", "... ERROR"})) << device;
    }
}

// Catches a name outside the ANSI code page being mangled into another file's name.
TEST_F(Filler, NameOutsideTheCodePageIsFilledUnderThatName) {
    const fs::path name = dir_ / fs::path(u8"Gr\u00fc\u00dfe-\u0416-X.BIN");
    const std::u8string utf8 = name.u8string();
    EXPECT_EQ(Fill(std::string(utf8.begin(), utf8.end()), 1), (Lines{"Filling Dummy-File...", "... finished"}));
    EXPECT_EQ(fs::file_size(name), kChunk);
}

// ---- How the chunks reach the device ----

// What the replaced open and write calls saw, and how a write on an unbuffered handle answers.
struct WriteLog {
    DWORD unbufferedError = 0;                   // every write on an unbuffered handle fails with this
    HANDLE unbuffered = INVALID_HANDLE_VALUE;    // the last handle opened unbuffered
    int unbufferedWrites = 0, cachedWrites = 0;  // writes that reached the system, by handle
};
WriteLog* writes = nullptr;

struct ChunkPathCase {
    const char* name;
    std::size_t existing;   // bytes X.BIN holds before the fill
    DWORD unbufferedError;  // ERROR_INVALID_PARAMETER: a filesystem that turns unbuffered writes down
    const char* lastLine;
    bool unbuffered;  // every chunk went unbuffered, else every one through the cache
    friend std::ostream& operator<<(std::ostream& os, const ChunkPathCase& c) { return os << c.name; }
};

// An end off a sector boundary (an earlier fill that hit a full disk wrote part of a chunk) and a filesystem that
// turns unbuffered writes down take the system's cache; an unbuffered write that the device fails is a failure.
const ChunkPathCase kChunkPaths[] = {
    {"UnbufferedWhereTheEndIsAligned", 8 * kChunk, 0, "... finished", true},
    {"UnalignedEndIsCached", 8 * kChunk + 1000, 0, "... finished", false},
    {"UnbufferedWriteTurnedDown", 8 * kChunk, ERROR_INVALID_PARAMETER, "... finished", false},
    {"UnbufferedWriteFails", 8 * kChunk, ERROR_DISK_FULL, "... ERROR", true},
};

class FillerChunkPath : public Filler, public ::testing::WithParamInterface<ChunkPathCase> {
protected:
    void SetUp() override {
        Filler::SetUp();
        writes = &log_;
        files_->createFile = [](const wchar_t* name, unsigned long access, unsigned long disposition,
                                unsigned long flags) -> void* {
            HANDLE h = ::CreateFileW(name, access, FILE_SHARE_READ, nullptr, disposition, flags, nullptr);
            // A handle's value comes again once it is closed: the last open decides what it is.
            if ((flags & FILE_FLAG_NO_BUFFERING) != 0)
                writes->unbuffered = h;
            else if (h == writes->unbuffered)
                writes->unbuffered = INVALID_HANDLE_VALUE;
            return h;
        };
        files_->writeFile = [](void* file, const void* data, unsigned long size, unsigned long* written) -> int {
            if (file == writes->unbuffered && writes->unbufferedError != 0) {
                ::SetLastError(writes->unbufferedError);
                return 0;
            }
            ++(file == writes->unbuffered ? writes->unbufferedWrites : writes->cachedWrites);
            return ::WriteFile(file, data, size, written, nullptr);
        };
    }
    void TearDown() override {
        writes = nullptr;
        Filler::TearDown();
    }
    WriteLog log_;
    SwappedCalls<plat::FileCalls> files_{plat::Files()};
};

// Catches a fill that fails or loses or doubles a chunk where unbuffered writes cannot be had, and a write error on
// an unbuffered handle retried through the cache as if it were a refusal.
TEST_P(FillerChunkPath, EveryChunkWholeAndTheOldContentKept) {
    const ChunkPathCase& c = GetParam();
    log_.unbufferedError = c.unbufferedError;
    const std::string old(c.existing, 'k');
    std::ofstream(file_, std::ios::binary) << old;
    const int chunks = 12;
    EXPECT_EQ(Fill(file_, chunks).back(), c.lastLine);
    EXPECT_EQ(log_.unbufferedWrites, c.unbuffered && c.unbufferedError == 0 ? chunks : 0);
    if (c.lastLine == std::string("... ERROR")) {
        EXPECT_EQ(fs::file_size(file_), c.existing);
        return;
    }
    EXPECT_EQ(log_.cachedWrites, c.unbuffered ? 0 : chunks);
    EXPECT_EQ(fs::file_size(file_), c.existing + chunks * kChunk);
    const std::string now = Contents(file_);
    EXPECT_TRUE(now.compare(0, old.size(), old) == 0) << "the old content changed";
    EXPECT_EQ(now.find_first_not_of('\0', old.size()), std::string::npos) << "the chunks are not all zero bytes";
}

INSTANTIATE_TEST_SUITE_P(Table, FillerChunkPath, ::testing::ValuesIn(kChunkPaths),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
