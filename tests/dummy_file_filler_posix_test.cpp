// The filler against what only POSIX systems can plant: links, FIFOs, immutable files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "filler_fixture.h"
#include "platform/drive_questions.h"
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
    bool directTaken = false;  // whether the filesystem takes direct I/O (else setDirect answers EINVAL, as FUSE does)
    int directWriteError = 0;  // errno every direct write fails with (EINVAL: a filesystem that turns one down)
    std::atomic<int> writes{0};        // writes that reached the system
    off_t failWriteFrom = -1;          // a write that starts at or after this offset fails (EIO)
    off_t stallWriteAt = -1;           // the write that starts at this offset takes stallFor, puts in half its
    std::chrono::milliseconds stallFor{0};  // bytes and returns, and the write of the rest fails (EIO)
    std::atomic<bool> stalling{false}, stallOver{false};
    int rangeError = 0;       // errno every range call fails with (EINVAL: a filesystem without range writeback)
    off_t failWaitFrom = -1;  // a wait that reaches this offset fails with EIO (a late write error)
    int fdatasyncError = 0;   // errno fdatasync fails with
    std::chrono::milliseconds slowWait{0};  // the wait for the first chunk lasts this long
    off_t started = 0, waitedTo = 0;        // bytes sent on their way, bytes waited for (in order)
    off_t mostInFlight = 0;                 // the most bytes on their way when a write started
    off_t waitedBeforeFlush = -1;           // waitedTo when fdatasync was called
    off_t sizeAtFlush = -1;                 // the file's size then
    int wasteOrGapWaits = 0;                // waits that did not take up where the last one ended
    std::atomic<bool> waiting{false};       // the slow wait is under way, on the drive's thread
    int passesInTheSlowWait = 0;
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
            calls->waiting = true;
            std::this_thread::sleep_for(calls->slowWait);
            calls->waiting = false;
        }
        calls->waitedTo = std::max(calls->waitedTo, from + size);
    }
    return ::sync_file_range(fd, from, size, flags);
}

int LoggedSetDirect(int fd, bool on) {
    if (on && !calls->directTaken) {
        errno = EINVAL;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    return ::fcntl(fd, F_SETFL, on ? (flags | O_DIRECT) : (flags & ~O_DIRECT));
}

ssize_t LoggedWrite(int fd, const void* data, std::size_t size) {
    struct stat st {};
    const off_t at = ::fstat(fd, &st) == 0 ? st.st_size : -1;  // the file is open for append
    if ((::fcntl(fd, F_GETFL) & O_DIRECT) != 0 && calls->directWriteError != 0) {
        errno = calls->directWriteError;
        return -1;
    }
    if (calls->failWriteFrom >= 0 && at >= calls->failWriteFrom) {
        errno = EIO;
        return -1;
    }
    if (at == calls->stallWriteAt) {
        calls->stalling = true;
        std::this_thread::sleep_for(calls->stallFor);
        const ssize_t half = ::write(fd, data, size / 2);
        calls->failWriteFrom = at + half;
        calls->stallOver = true;
        return half;
    }
    ++calls->writes;
    return ::write(fd, data, size);
}

int LoggedFdatasync(int fd) {
    calls->waitedBeforeFlush = calls->waitedTo;
    struct stat st {};
    calls->sizeAtFlush = ::fstat(fd, &st) == 0 ? st.st_size : -1;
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
        files_->write = &LoggedWrite;
        files_->setDirect = &LoggedSetDirect;
        files_->filesystemType = [](int) { return 0u; };
        PumpRuns([this](int) {
            if (log_.waiting) ++log_.passesInTheSlowWait;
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
    bool directTaken;
    int rangeError;
    off_t failWaitFrom;
    int fdatasyncError;
    const char* lastLine;
    friend std::ostream& operator<<(std::ostream& os, const FlushFault& c) { return os << c.name; }
};

// Without range writeback fdatasync alone carries the data to the device: its failure is the only word of a late
// write error. With it, a failed wait for an old chunk is reported once, and no later call says it again.
const FlushFault kFlushFaults[] = {
    {"NoRangeWritebackFdatasyncFails", false, EINVAL, -1, EIO, "... ERROR"},
    {"NoRangeWritebackAtAllFdatasyncFails", false, ENOSYS, -1, EIO, "... ERROR"},
    {"NoRangeWritebackFdatasyncWorks", false, EINVAL, -1, 0, "... finished"},
    {"WaitForAnOldChunkFails", false, 0, 3 * kChunkBytes, 0, "... ERROR"},
    {"WaitInTheFinalFlushFails", false, 0, (2 * kK + 10) * kChunkBytes, 0, "... ERROR"},
    // Direct writes leave the file's new size, and what the device's own cache holds, to the fdatasync.
    {"DirectFdatasyncFails", true, 0, -1, EIO, "... ERROR"},
};

class FillerFlushFault : public FillerCalls, public ::testing::WithParamInterface<FlushFault> {};

// Catches a failed fdatasync ignored where the filesystem has no range writeback (the fill said "finished" with its
// data never on the device), a filesystem without range writeback taken for a failing one, and a failed wait for a
// chunk in flight ignored (that error is reported once only, so the fdatasync after it would not see it).
TEST_P(FillerFlushFault, LateWriteErrorEndsTheFillInError) {
    const FlushFault& c = GetParam();
    log_.directTaken = c.directTaken;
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

// Catches write-behind without a bound through the page cache (the fill's dirty pages grow to the system's limit,
// gigabytes, and the final flush waits for all of them) and a final flush that walks the whole file again instead of
// the chunks in flight.
TEST_F(FillerCalls, AtMostKChunksAreOnTheirWayAndTheFlushWaitsForThoseOnly) {
    const int chunks = 3 * kK + 5;
    EXPECT_EQ(Fill(file_, chunks).back(), "... finished");
    EXPECT_EQ(log_.started, chunks * kChunkBytes);
    // With the chunk just written, kK in the page cache at most.
    EXPECT_EQ(log_.mostInFlight, (kK - 1) * kChunkBytes);
    EXPECT_EQ(log_.waitedBeforeFlush, chunks * kChunkBytes);
    // Each byte waited for once, in order: a flush that walks the whole file again goes back to its start.
    EXPECT_EQ(log_.wasteOrGapWaits, 0);
}

// Catches a long wait for the device that freezes the window: STOP and repaints wait until the chunk is down.
TEST_F(FillerCalls, WindowHasItsEventPassDuringALongWait) {
    log_.slowWait = std::chrono::milliseconds(200);
    EXPECT_EQ(Fill(file_, kK + 2).back(), "... finished");
    // Passes every 10 ms once the first 20 ms are over, not only the one after the whole chunk.
    EXPECT_GE(log_.passesInTheSlowWait, 3);
}

// The descriptors of this process open on `file`.
int DescriptorsOn(const std::string& file) {
    int n = 0;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(fd.path(), ec) == file) ++n;
    }
    return n;
}

// Waits (up to 5 s) until the process holds no descriptor on `file`: a call given up on closes it on its own thread
// once it returns.
void WaitUntilClosed(const std::string& file) {
    for (int i = 0; i < 500 && DescriptorsOn(file) > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Catches a handler that throws while a call on the file is waited for ending the program (a thread left
// joinable) or the fill without its error line, the file left open for good, and a chunk already sent on to the
// drive written after the fill gave up on it.
TEST_F(FillerCalls, ErrorInsideTheWaitForTheDriveBecomesTheErrorLine) {
    log_.slowWait = std::chrono::milliseconds(200);
    int writesAtTheError = -1;
    PumpRuns([this, &writesAtTheError](int) {
        if (!log_.waiting) return;
        writesAtTheError = log_.writes;
        throw std::runtime_error("handler failed");
    });
    EXPECT_EQ(Fill(file_, kK + 2).back(), "... ERROR");
    WaitUntilClosed(file_);
    EXPECT_EQ(DescriptorsOn(file_), 0);
    EXPECT_EQ(fs::file_size(file_) % kChunk, 0u);
    EXPECT_EQ(log_.writes, writesAtTheError);
}

// Catches an error in the fill's own pass that leaves the fill without its error line, or the program, because the
// close after it waits behind the chunk sent ahead and the pass in that wait throws again.
TEST_F(FillerCalls, ErrorAgainInTheCloseAfterAnErrorInThePassStillEndsInTheErrorLine) {
    log_.slowWait = std::chrono::milliseconds(200);
    // Pass 31 is the fill's own after chunk 31, with chunk 32 (whose write waits 200 ms) sent ahead; every pass
    // after it throws as well, the one in the close's wait among them.
    PumpRuns([](int pass) {
        if (pass >= kK - 1) throw std::runtime_error("handler failed");
    });
    EXPECT_EQ(Fill(file_, kK + 2).back(), "... ERROR");
    WaitUntilClosed(file_);
    EXPECT_EQ(DescriptorsOn(file_), 0);
    EXPECT_EQ(fs::file_size(file_) % kChunk, 0u);
}

// Catches a write given up on (its drive did not answer within the bound) that, once it returns half done and then
// fails, leaves the half chunk in the file, or the file open.
TEST_F(FillerCalls, WriteThatStallsPastTheBoundAndThenHalfFailsLeavesWholeChunksAndClosesTheFile) {
    plat::SetBaseDriveBound(std::chrono::milliseconds(300));
    log_.stallWriteAt = 3 * kChunkBytes;
    log_.stallFor = std::chrono::milliseconds(1000);
    const Lines lines = Fill(file_, 10);
    plat::SetBaseDriveBound(plat::kDriveAnswerLimit);
    EXPECT_EQ(lines.back(), "... ERROR");
    for (int i = 0; i < 500 && !log_.stallOver; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    WaitUntilClosed(file_);
    EXPECT_EQ(DescriptorsOn(file_), 0);
    EXPECT_EQ(fs::file_size(file_), 3 * kChunk);
}

// Catches STOP that waits for a write stuck on its drive until the drive's bound runs out (up to half a minute for a
// drive once seen to be slow): the fill must end soon after STOP, in the error line, since the chunk is not written.
TEST_F(FillerCalls, StopDuringAStuckWriteEndsTheFillAtOnceWhateverTheBound) {
    plat::SetBaseDriveBound(std::chrono::seconds(20));
    log_.stallWriteAt = 3 * kChunkBytes;
    log_.stallFor = std::chrono::milliseconds(3000);
    std::chrono::steady_clock::time_point stoppedAt{};
    PumpRuns([this, &stoppedAt](int) {
        if (log_.stalling && FillRunning) {
            FillRunning = false;
            stoppedAt = std::chrono::steady_clock::now();
        }
    });
    const Lines lines = Fill(file_, 10);
    const auto took = std::chrono::steady_clock::now() - stoppedAt;
    plat::SetBaseDriveBound(plat::kDriveAnswerLimit);
    EXPECT_EQ(lines.back(), "... ERROR");
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    for (int i = 0; i < 500 && !log_.stallOver; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    WaitUntilClosed(file_);
    EXPECT_EQ(fs::file_size(file_), 3 * kChunk);
}

// ---- How the chunks reach the device ----

// Bytes of [from, to) that the page cache holds of a file, whole pages only.
off_t CachedBytes(const std::string& name, off_t from, off_t to) {
    const long page = ::sysconf(_SC_PAGESIZE);
    from = (from + page - 1) / page * page;
    to = to / page * page;
    if (to <= from) return 0;
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    void* map = ::mmap(nullptr, static_cast<std::size_t>(to - from), PROT_READ, MAP_SHARED, fd, from);
    ::close(fd);
    if (map == MAP_FAILED) return -1;
    std::vector<unsigned char> resident(static_cast<std::size_t>((to - from) / page));
    off_t bytes = -1;
    if (::mincore(map, static_cast<std::size_t>(to - from), resident.data()) == 0)
        bytes = page * std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; });
    ::munmap(map, static_cast<std::size_t>(to - from));
    return bytes;
}

struct ChunkPath {
    const char* name;
    bool directTaken;      // the filesystem takes direct I/O
    int directWriteError;  // errno of every direct write
    int rangeError;        // errno of every range writeback call (EINVAL: none, as on FUSE)
    off_t existing;        // bytes the file holds before the fill
    const char* lastLine;
    bool direct;  // the chunks went straight to the device, else through the page cache
    friend std::ostream& operator<<(std::ostream& os, const ChunkPath& c) { return os << c.name; }
};

// An end left unaligned (an earlier fill that hit a full disk wrote part of a chunk), a filesystem without direct
// I/O (FUSE, network ones) and one that turns a direct write down all take the page cache; a direct write that the
// device fails is a failure, not a reason to try the cache.
constexpr off_t kOldContent = 8 * kChunkBytes;
const ChunkPath kChunkPaths[] = {
    {"DirectWhereTaken", true, 0, 0, kOldContent, "... finished", true},
    {"UnalignedEnd", true, 0, 0, kOldContent + 1000, "... finished", false},
    {"FilesystemRefusesDirect", false, 0, 0, kOldContent, "... finished", false},
    {"NeitherDirectNorRangeWriteback", false, 0, EINVAL, kOldContent + 1000, "... finished", false},
    {"DirectWriteTurnedDown", true, EINVAL, 0, kOldContent, "... finished", false},
    {"DirectWriteFails", true, EIO, 0, kOldContent, "... ERROR", true},
};

class FillerChunkPath : public FillerCalls, public ::testing::WithParamInterface<ChunkPath> {};

// Catches a fill that fails or loses bytes where direct I/O cannot be had, a write error retried through the page
// cache as if it were a refusal, direct writes sent through the page cache where they are taken, and a fill whose
// clean pages stay in the page cache (pushing out what other programs read) or that drops pages it did not write
// (the file's old content, cached by whoever read it).
TEST_P(FillerChunkPath, EveryChunkWholeOnTheDeviceAndTheCacheLeftAsItWas) {
    const ChunkPath& c = GetParam();
    log_.directTaken = c.directTaken;
    log_.directWriteError = c.directWriteError;
    log_.rangeError = c.rangeError;
    const std::string old(static_cast<std::size_t>(c.existing), 'k');
    std::ofstream(file_, std::ios::binary) << old;
    ASSERT_EQ(Contents(file_), old);  // read, so another program's pages of the file are in the cache
    const int chunks = kK + 8;
    EXPECT_EQ(Fill(file_, chunks).back(), c.lastLine);
    if (c.lastLine == std::string("... ERROR")) {
        EXPECT_EQ(fs::file_size(file_), static_cast<uintmax_t>(c.existing));
        return;
    }
    EXPECT_EQ(fs::file_size(file_), static_cast<uintmax_t>(c.existing) + chunks * kChunk);
    EXPECT_EQ(log_.sizeAtFlush, c.existing + chunks * kChunkBytes);
    std::string kept(old.size(), '\0');
    std::ifstream(file_, std::ios::binary).read(kept.data(), static_cast<std::streamsize>(kept.size()));
    EXPECT_EQ(kept, old);
    // What went through the page cache was started on its way to the device chunk by chunk; direct writes need none.
    EXPECT_EQ(log_.started, c.direct || c.rangeError != 0 ? 0 : c.existing + chunks * kChunkBytes);
    struct statfs st {};
    if (::statfs(dir_.c_str(), &st) == 0 && st.f_type == TMPFS_MAGIC) return;  // there the cache is the drive
    EXPECT_EQ(CachedBytes(file_, 0, c.existing), c.existing / 4096 * 4096);
    EXPECT_EQ(CachedBytes(file_, c.existing, c.existing + chunks * kChunkBytes), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, FillerChunkPath, ::testing::ValuesIn(kChunkPaths),
                         [](const auto& info) { return std::string(info.param.name); });

class FillerStopOnPath : public FillerCalls, public ::testing::WithParamInterface<ChunkPath> {};

// Catches the chunk that the drive was already writing when STOP came (sent on while the window handled its events)
// left in the file, on each way a chunk reaches the device, and a flush that then fails over the chunks in flight.
TEST_P(FillerStopOnPath, FileEndsWithTheChunksReportedWritten) {
    const ChunkPath& c = GetParam();
    log_.directTaken = c.directTaken;
    log_.directWriteError = c.directWriteError;
    log_.rangeError = c.rangeError;
    std::ofstream(file_, std::ios::binary) << std::string(static_cast<std::size_t>(c.existing), 'k');
    // "40 MB ..." goes in after the pass that follows chunk 40: the first pass that finds it (the fill's own after
    // chunk 41, or one in the wait for it) stops the fill after chunk 41, more than kK chunks in.
    PumpRuns([this](int) {
        if (std::find(pane_.lines.begin(), pane_.lines.end(), "40 MB ...") != pane_.lines.end()) FillRunning = false;
    });
    EXPECT_EQ(Fill(file_, 2 * kK),
              (Lines{"Filling Dummy-File...", "10 MB ...", "20 MB ...", "30 MB ...", "40 MB ...", "... stopped"}));
    EXPECT_EQ(fs::file_size(file_), static_cast<uintmax_t>(c.existing) + 41 * kChunk);
}

// The ways on which a fill writes its chunks to the end.
std::vector<ChunkPath> PathsThatFinish() {
    std::vector<ChunkPath> paths;
    for (const ChunkPath& c : kChunkPaths)
        if (c.lastLine == std::string("... finished")) paths.push_back(c);
    return paths;
}

INSTANTIATE_TEST_SUITE_P(Table, FillerStopOnPath, ::testing::ValuesIn(PathsThatFinish()),
                         [](const auto& info) { return std::string(info.param.name); });

// Catches STOP turned into an error by the chunk sent ahead, which STOP takes off the file anyway, failing.
TEST_F(FillerCalls, StopWhileTheChunkSentAheadFailsIsStillAStop) {
    log_.directTaken = true;
    // As in FillerStopOnPath: the first pass that finds "10 MB ..." stops the fill after chunk 11, with chunk 12
    // sent ahead.
    log_.failWriteFrom = 11 * kChunkBytes;
    PumpRuns([this](int) {
        if (std::find(pane_.lines.begin(), pane_.lines.end(), "10 MB ...") != pane_.lines.end()) FillRunning = false;
    });
    EXPECT_EQ(Fill(file_, 20).back(), "... stopped");
    EXPECT_EQ(fs::file_size(file_), 11 * kChunk);
}

// ---- What other programs do to the file meanwhile ----

struct CutShort {
    const char* name;
    bool directTaken;
    friend std::ostream& operator<<(std::ostream& os, const CutShort& c) { return os << c.name; }
};
const CutShort kCutShort[] = {{"Direct", true}, {"ThroughTheCache", false}};

class FillerCutShort : public FillerCalls, public ::testing::WithParamInterface<CutShort> {};

// Catches writes made at the fill's own count of the file's end rather than at its real end: another program that
// truncates X.BIN during a fill would leave a file with a hole in it (space the drive never gave, which the fill counts
// as taken), and a fill that then says "... finished".
TEST_P(FillerCutShort, FileTruncatedDuringTheFillGetsNoHoleAndTheFillEndsInError) {
    log_.directTaken = GetParam().directTaken;
    PumpRuns([this](int pass) {
        if (pass == 5) fs::resize_file(file_, 0);
    });
    EXPECT_EQ(Fill(file_, 20).back(), "... ERROR");
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_LE(st.st_size, 2 * kChunkBytes);
    EXPECT_EQ(::lseek(fd, 0, SEEK_HOLE), st.st_size) << "a hole in the file";
    ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Table, FillerCutShort, ::testing::ValuesIn(kCutShort),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The program's threads ----

int ThreadsNow() {
    int n = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// Catches a thread that each fill starts and leaves behind: a program that fills again and again would gather them.
TEST_F(Filler, ThreadCountAfterSeveralFillsIsWhatItWasAfterTheFirst) {
    ASSERT_EQ(Fill(file_, 3).back(), "... finished");
    const int afterFirst = ThreadsNow();
    for (int fill = 0; fill < 5; ++fill) {
        pane_.Clear();
        ASSERT_EQ(Fill(file_, 3).back(), "... finished");
    }
    EXPECT_EQ(ThreadsNow(), afterFirst);
}

}  // namespace
