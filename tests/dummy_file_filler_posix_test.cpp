// The filler against what only POSIX systems can plant: links, FIFOs, immutable files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "filler_fixture.h"
#include "platform/files_posix.h"
#include "tests/swapped_calls.h"

namespace {

using namespace filler_test;

// Sets or clears the immutable attribute, which holds even against root; false where unsupported.
bool SetImmutable(const std::string& name, bool on) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

// Catches a read-only file being written or changed. Root ignores file modes, so there the file is made immutable.
TEST_F(Filler, ReadOnlyFileIsLeftUnchanged) {
    std::ofstream(file_) << "keep";
    fs::permissions(file_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const bool root = ::geteuid() == 0;
    if (root && !SetImmutable(file_, true))
        GTEST_SKIP() << "running as root on a filesystem without the immutable attribute";
    const Lines lines = Fill(file_, 2);
    if (root) SetImmutable(file_, false);
    EXPECT_EQ(lines, (Lines{"Filling Dummy-File...", "... ERROR"}));
    EXPECT_EQ(Contents(file_), "keep");
}

struct PlantedCase {
    const char* name;
    std::function<void(const std::string& at, const fs::path& dir)> plant;
    // Names the case in test listings instead of dumping its bytes.
    friend std::ostream& operator<<(std::ostream& os, const PlantedCase& c) { return os << c.name; }
};

const PlantedCase kPlanted[] = {
    {"LinkToAnotherFile",
     [](const std::string& at, const fs::path& dir) {
         std::ofstream(dir / "victim") << "victim";
         fs::create_symlink(dir / "victim", at);
     }},
    {"HardLinkToAnotherFile",
     [](const std::string& at, const fs::path& dir) {
         std::ofstream(dir / "victim") << "victim";
         fs::create_hard_link(dir / "victim", at);
     }},
    {"DanglingLink", [](const std::string& at, const fs::path& dir) { fs::create_symlink(dir / "nowhere", at); }},
    {"Fifo", [](const std::string& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
    {"Directory", [](const std::string& at, const fs::path&) { fs::create_directory(at); }},
};

class FillerPlanted : public Filler, public ::testing::WithParamInterface<PlantedCase> {};

// Catches a fill that follows a link planted at the name, grows another file through a second name of it,
// hangs on a FIFO, or writes into a non-file.
TEST_P(FillerPlanted, NonRegularFileIsRefusedAndLeftAlone) {
    GetParam().plant(file_, dir_);
    const auto before = fs::symlink_status(file_).type();
    EXPECT_EQ(Fill(file_, 2), (Lines{"Filling Dummy-File...", "... ERROR"}));
    EXPECT_EQ(fs::symlink_status(file_).type(), before);
    if (fs::exists(dir_ / "victim")) {
        const std::string victim = Contents((dir_ / "victim").string());
        EXPECT_TRUE(victim == "victim") << "the other file now holds " << victim.size() << " bytes";
    }
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
}

INSTANTIATE_TEST_SUITE_P(Table, FillerPlanted, ::testing::ValuesIn(kPlanted),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The writeback and flush calls, replaced ----

// What the replaced calls saw and how they answer. The real calls still do the work unless a case fails them.
struct CallLog {
    int rangeError = 0;       // errno every range call fails with (EINVAL: a filesystem without range writeback)
    off_t failWaitFrom = -1;  // a wait that reaches this offset fails with EIO (a late write error)
    int fdatasyncError = 0;   // errno fdatasync fails with
    std::chrono::milliseconds slowWait{0};  // every wait piece of the first chunk lasts this long
    off_t started = 0, waitedTo = 0;        // bytes sent on their way, bytes waited for (in order)
    off_t mostInFlight = 0;                 // the most bytes on their way when a write started
    off_t waitedBeforeFlush = -1;           // waitedTo when fdatasync was called
    int wasteOrGapWaits = 0;                // waits that did not take up where the last one ended
    bool sleptSincePass = false;
    int passesAfterASlowPiece = 0;
};
CallLog* calls = nullptr;

int LoggedSyncFileRange(int fd, off_t from, off_t size, unsigned int flags) {
    if (calls->rangeError != 0) {
        errno = calls->rangeError;
        return -1;
    }
    if ((flags & SYNC_FILE_RANGE_WAIT_AFTER) == 0) {
        calls->mostInFlight = std::max(calls->mostInFlight, calls->started - calls->waitedTo);
        calls->started = std::max(calls->started, from + size);
    } else {
        if (from != calls->waitedTo) ++calls->wasteOrGapWaits;
        if (calls->failWaitFrom >= 0 && from + size > calls->failWaitFrom) {
            errno = EIO;
            return -1;
        }
        if (from < static_cast<off_t>(kChunk) && calls->slowWait.count() > 0) {
            std::this_thread::sleep_for(calls->slowWait);
            calls->sleptSincePass = true;
        }
        calls->waitedTo = std::max(calls->waitedTo, from + size);
    }
    return ::sync_file_range(fd, from, size, flags);
}

int LoggedFdatasync(int fd) {
    calls->waitedBeforeFlush = calls->waitedTo;
    if (calls->fdatasyncError != 0) {
        errno = calls->fdatasyncError;
        return -1;
    }
    return ::fdatasync(fd);
}

// The filler with the file layer's writeback and flush calls replaced, put back however the test ends.
class FillerCalls : public Filler {
protected:
    void SetUp() override {
        Filler::SetUp();
        calls = &log_;
        files_->syncFileRange = &LoggedSyncFileRange;
        files_->fdatasync = &LoggedFdatasync;
        PumpRuns([this](int) {
            log_.passesAfterASlowPiece += log_.sleptSincePass;
            log_.sleptSincePass = false;
        });
    }
    void TearDown() override {
        calls = nullptr;
        Filler::TearDown();
    }
    CallLog log_;
    SwappedCalls<plat::FileCalls> files_{plat::Files()};
};

// The bound on chunks in flight, written out rather than taken from the code.
constexpr int kK = 32;
constexpr off_t kChunkBytes = static_cast<off_t>(kChunk);

struct FlushFault {
    const char* name;
    int rangeError;
    off_t failWaitFrom;
    int fdatasyncError;
    const char* lastLine;
    friend std::ostream& operator<<(std::ostream& os, const FlushFault& c) { return os << c.name; }
};

// Without range writeback fdatasync alone carries the data to the device: its failure is the only word of a late
// write error. With it, a failed wait for an old chunk is reported once, and no later call says it again.
const FlushFault kFlushFaults[] = {
    {"NoRangeWritebackFdatasyncFails", EINVAL, -1, EIO, "... ERROR"},
    {"NoRangeWritebackAtAllFdatasyncFails", ENOSYS, -1, EIO, "... ERROR"},
    {"NoRangeWritebackFdatasyncWorks", EINVAL, -1, 0, "... finished"},
    {"WaitForAnOldChunkFails", 0, 3 * kChunkBytes, 0, "... ERROR"},
    {"WaitInTheFinalFlushFails", 0, (2 * kK + 10) * kChunkBytes, 0, "... ERROR"},
};

class FillerFlushFault : public FillerCalls, public ::testing::WithParamInterface<FlushFault> {};

// Catches a failed fdatasync ignored where the filesystem has no range writeback (the fill said "finished" with its
// data never on the device), a filesystem without range writeback taken for a failing one, and a failed wait for a
// chunk in flight ignored (that error is reported once only, so the fdatasync after it would not see it).
TEST_P(FillerFlushFault, LateWriteErrorEndsTheFillInError) {
    const FlushFault& c = GetParam();
    log_.rangeError = c.rangeError;
    log_.failWaitFrom = c.failWaitFrom;
    log_.fdatasyncError = c.fdatasyncError;
    const Lines lines = Fill(file_, 2 * kK + 12);
    EXPECT_EQ(lines.back(), c.lastLine);
    // A fault that shows only in the flush comes after every chunk was written.
    if (c.failWaitFrom < 0) {
        EXPECT_EQ(fs::file_size(file_), (2 * kK + 12) * kChunk);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FillerFlushFault, ::testing::ValuesIn(kFlushFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// Catches write-behind without a bound (the fill's dirty pages grow to the system's limit, gigabytes, and the final
// flush waits for all of them) and a final flush that walks the whole file again instead of the chunks in flight.
TEST_F(FillerCalls, AtMostKChunksAreOnTheirWayAndTheFlushWaitsForThoseOnly) {
    const int chunks = 3 * kK + 5;
    EXPECT_EQ(Fill(file_, chunks).back(), "... finished");
    EXPECT_EQ(log_.started, chunks * kChunkBytes);
    EXPECT_EQ(log_.mostInFlight, kK * kChunkBytes);
    EXPECT_EQ(log_.waitedBeforeFlush, chunks * kChunkBytes);
    // Each byte waited for once, in order: a flush that walks the whole file again goes back to its start.
    EXPECT_EQ(log_.wasteOrGapWaits, 0);
}

// Catches a long wait for the device that freezes the window: STOP and repaints wait until the chunk is down.
TEST_F(FillerCalls, WindowHasItsEventPassDuringALongWait) {
    log_.slowWait = std::chrono::milliseconds(20);
    EXPECT_EQ(Fill(file_, kK + 2).back(), "... finished");
    // Each piece of the first chunk lasted 20 ms: a pass after each, not only the one after the whole chunk.
    EXPECT_GE(log_.passesAfterASlowPiece, 2);
}

}  // namespace
