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
    std::atomic<int> directWrites{0}, cachedWrites{0};  // writes that reached the system, by how they went
    std::atomic<int> handedWrites{0};                   // direct writes that the file's own writers made
    int allocateError = 0;     // errno every call that sets room aside fails with (EOPNOTSUPP: a filesystem without)
    off_t roomUpTo = -1;       // room past this offset is refused (ENOSPC) once the room up to it is set aside, as a
                               // filesystem about full does
    off_t failWriteAtFrom = -1;  // a writer's write at this offset puts in failWriteAtAfter bytes, then fails (EIO)
    off_t failWriteAtAfter = 0;
    std::chrono::milliseconds writeAtTakes{0};       // how long each of the writers' writes lasts
    std::atomic<int> writing{0}, mostWriting{0};     // writers' writes under way at once
    std::atomic<off_t> writingBytes{0}, mostWritingBytes{0};  // and the bytes they write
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
    if ((::fcntl(fd, F_GETFL) & O_DIRECT) != 0) {
        if (calls->directWriteError != 0) {
            errno = calls->directWriteError;
            return -1;
        }
        ++calls->directWrites;
    } else {
        ++calls->cachedWrites;
    }
    return ::write(fd, data, size);
}

// A writer's write, on a thread of the file's own: more than one may run at once.
ssize_t LoggedWriteAt(int fd, const void* data, std::size_t size, off_t at) {
    if (calls->directWriteError != 0) {
        errno = calls->directWriteError;
        return -1;
    }
    ++calls->handedWrites;
    const int now = ++calls->writing;
    for (int most = calls->mostWriting; now > most && !calls->mostWriting.compare_exchange_weak(most, now);) {
    }
    const off_t bytes = calls->writingBytes += static_cast<off_t>(size);
    for (off_t most = calls->mostWritingBytes;
         bytes > most && !calls->mostWritingBytes.compare_exchange_weak(most, bytes);) {
    }
    std::this_thread::sleep_for(calls->writeAtTakes);
    // The write at failWriteAtFrom puts in failWriteAtAfter bytes (a short write), and its retry for the rest fails.
    const off_t from = calls->failWriteAtFrom, after = calls->failWriteAtAfter;
    ssize_t result;
    if (from >= 0 && at == from && after > 0) {
        result = ::pwrite(fd, data, static_cast<std::size_t>(after), at);
    } else if (from >= 0 && at >= from && at <= from + after) {
        errno = EIO;
        result = -1;
    } else {
        result = ::pwrite(fd, data, size, at);
    }
    --calls->writing;
    calls->writingBytes -= static_cast<off_t>(size);
    return result;
}

int LoggedAllocate(int fd, off_t from, off_t size) {
    if (calls->allocateError != 0) {
        errno = calls->allocateError;
        return -1;
    }
    if (calls->roomUpTo >= 0 && from + size > calls->roomUpTo) {
        if (calls->roomUpTo > from) ::fallocate(fd, 0, from, calls->roomUpTo - from);
        errno = ENOSPC;
        return -1;
    }
    return ::fallocate(fd, 0, from, size);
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
        files_->writeAt = &LoggedWriteAt;
        files_->allocate = &LoggedAllocate;
        files_->setDirect = &LoggedSetDirect;
        files_->inMemory = [](int) { return false; };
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

// Catches a handler that throws while a call on the file is waited for ending the program (a thread left
// joinable) or the fill without its error line, the file left open for good, and a chunk already sent on to the
// drive written after the fill gave up on it.
TEST_F(FillerCalls, ErrorInsideTheWaitForTheDriveBecomesTheErrorLine) {
    log_.slowWait = std::chrono::milliseconds(200);
    int writesAtTheError = -1;
    PumpRuns([this, &writesAtTheError](int) {
        if (!log_.waiting) return;
        writesAtTheError = log_.directWrites + log_.cachedWrites;
        throw std::runtime_error("handler failed");
    });
    EXPECT_EQ(Fill(file_, kK + 2).back(), "... ERROR");
    // The call given up on closes the file on its own thread once it returns.
    for (int i = 0; i < 500 && DescriptorsOn(file_) > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(DescriptorsOn(file_), 0);
    EXPECT_EQ(fs::file_size(file_) % kChunk, 0u);
    EXPECT_EQ(log_.directWrites + log_.cachedWrites, writesAtTheError);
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
    for (int i = 0; i < 500 && DescriptorsOn(file_) > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(DescriptorsOn(file_), 0);
    EXPECT_EQ(fs::file_size(file_) % kChunk, 0u);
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
    int allocateError;     // errno of every call that sets room aside
    off_t existing;        // bytes the file holds before the fill
    const char* lastLine;
    bool direct;  // the chunks went straight to the device, else through the page cache
    bool handed;  // all but the first went to the file's own writers, else one write at a time
    friend std::ostream& operator<<(std::ostream& os, const ChunkPath& c) { return os << c.name; }
};

// An end left unaligned (an earlier fill that hit a full disk wrote part of a chunk), a filesystem without direct
// I/O (FUSE, network ones) and one that turns a direct write down all take the page cache; a direct write that the
// device fails is a failure, not a reason to try the cache. A filesystem that cannot set room aside ahead gets its
// direct writes one at a time.
constexpr off_t kOldContent = 8 * kChunkBytes;
const ChunkPath kChunkPaths[] = {
    {"DirectWhereTaken", true, 0, 0, 0, kOldContent, "... finished", true, true},
    {"UnalignedEnd", true, 0, 0, 0, kOldContent + 1000, "... finished", false, false},
    {"FilesystemRefusesDirect", false, 0, 0, 0, kOldContent, "... finished", false, false},
    {"NeitherDirectNorRangeWriteback", false, 0, EINVAL, 0, kOldContent + 1000, "... finished", false, false},
    {"DirectWriteTurnedDown", true, EINVAL, 0, 0, kOldContent, "... finished", false, false},
    {"DirectWriteFails", true, EIO, 0, 0, kOldContent, "... ERROR", true, false},
    {"NoRoomSetAsideAhead", true, 0, 0, EOPNOTSUPP, kOldContent, "... finished", true, false},
};

class FillerChunkPath : public FillerCalls, public ::testing::WithParamInterface<ChunkPath> {};

// Catches a fill that fails or loses bytes where direct I/O cannot be had, a write error retried through the page
// cache as if it were a refusal, and a fill whose clean pages stay in the page cache (pushing out what other programs
// read) or that drops pages it did not write (the file's old content, cached by whoever read it).
TEST_P(FillerChunkPath, EveryChunkWholeOnTheDeviceAndTheCacheLeftAsItWas) {
    const ChunkPath& c = GetParam();
    log_.directTaken = c.directTaken;
    log_.directWriteError = c.directWriteError;
    log_.rangeError = c.rangeError;
    log_.allocateError = c.allocateError;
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
    // The size that the flush puts on the device: no room set aside past the chunks.
    EXPECT_EQ(log_.sizeAtFlush, c.existing + chunks * kChunkBytes);
    std::string kept(old.size(), '\0');
    std::ifstream(file_, std::ios::binary).read(kept.data(), static_cast<std::streamsize>(kept.size()));
    EXPECT_EQ(kept, old);
    // The writers write half a chunk at a time (written out rather than taken from the code).
    EXPECT_EQ(log_.directWrites, c.direct ? (c.handed ? 1 : chunks) : 0);
    EXPECT_EQ(log_.handedWrites, c.handed ? 2 * (chunks - 1) : 0);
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
    log_.allocateError = c.allocateError;
    std::ofstream(file_, std::ios::binary) << std::string(static_cast<std::size_t>(c.existing), 'k');
    // "40 MB ..." goes in after the pass that follows chunk 40: the first pass that finds it (the fill's own after
    // chunk 41, or one in the wait for it) stops the fill after chunk 41, more than kK chunks in. Counted by the
    // pane, since where room is set aside ahead of the writes the file's size runs ahead of the chunks.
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

// ---- Direct writes handed to the file's own writers ----

// Catches direct writes made one at a time (the device idle while the piece after one is passed on), more of them
// under way than the bound, and more of the fill under way at once than one chunk, which another program's read at
// the device waits behind.
TEST_F(FillerCalls, TwoDirectWritesAreUnderWayAtOnceAndNeverMoreThanAChunk) {
    log_.directTaken = true;
    log_.writeAtTakes = std::chrono::milliseconds(20);
    EXPECT_EQ(Fill(file_, 12).back(), "... finished");
    EXPECT_EQ(fs::file_size(file_), 12 * kChunk);
    EXPECT_EQ(log_.mostWriting, 2);
    EXPECT_EQ(log_.mostWritingBytes, kChunkBytes);
}

// Catches the writes after the room ran out (a disk about full) landing after the room set aside rather than at the
// end of what was written: a file too long, with a stretch of nothing in it.
TEST_F(FillerCalls, RoomRunningOutMidwayLeavesTheFileWhole) {
    log_.directTaken = true;
    // Chunk 1 is written by itself and the writers get room for 32 chunks at a time (written out rather than taken
    // from the code), chunks 2 to 33; of the room after that only up to chunk 40 is set aside, and then refused.
    log_.roomUpTo = 40 * kChunkBytes;
    EXPECT_EQ(Fill(file_, 50).back(), "... finished");
    EXPECT_EQ(fs::file_size(file_), 50 * kChunk);
    EXPECT_EQ(log_.handedWrites, 2 * 32);
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::lseek(fd, 0, SEEK_HOLE), 50 * kChunkBytes);
    ::close(fd);
}

struct LateFailure {
    const char* name;
    off_t wentIn;  // bytes of the failed chunk that its write put in before it failed
    friend std::ostream& operator<<(std::ostream& os, const LateFailure& c) { return os << c.name; }
};

const LateFailure kLateFailures[] = {{"NothingOfItWentIn", 0}, {"PartOfItWentIn", kChunkBytes / 4}};

class FillerLateFailure : public FillerCalls, public ::testing::WithParamInterface<LateFailure> {};

// Catches a writer's failure that is never reported (the fill said "finished" with a chunk missing), and a file
// left with the chunks after the failed one in it, or with a gap where it failed.
TEST_P(FillerLateFailure, FillEndsInErrorAndTheFileWhereTheFailedWriteStopped) {
    log_.directTaken = true;
    // Long enough that the chunk after the failed one is under way when it fails.
    log_.writeAtTakes = std::chrono::milliseconds(5);
    log_.failWriteAtFrom = 5 * kChunkBytes;
    log_.failWriteAtAfter = GetParam().wentIn;
    EXPECT_EQ(Fill(file_, 20).back(), "... ERROR");
    EXPECT_EQ(fs::file_size(file_), static_cast<uintmax_t>(5 * kChunkBytes + GetParam().wentIn));
    EXPECT_EQ(DescriptorsOn(file_), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, FillerLateFailure, ::testing::ValuesIn(kLateFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Catches STOP turned into an error by the chunk sent ahead, which STOP takes off the file anyway, failing.
TEST_F(FillerCalls, StopWhileTheChunkSentAheadFailsIsStillAStop) {
    log_.directTaken = true;
    // As in FillerStopOnPath: the first pass that finds "10 MB ..." stops the fill after chunk 11, with chunk 12
    // sent ahead.
    log_.failWriteAtFrom = 11 * kChunkBytes;
    PumpRuns([this](int) {
        if (std::find(pane_.lines.begin(), pane_.lines.end(), "10 MB ...") != pane_.lines.end()) FillRunning = false;
    });
    EXPECT_EQ(Fill(file_, 20).back(), "... stopped");
    EXPECT_EQ(fs::file_size(file_), 11 * kChunk);
}

}  // namespace
