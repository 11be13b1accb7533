// File operations for the filler on POSIX: unbuffered descriptors that never follow a link at the name, with the
// data pushed towards the device while the fill runs and waited for before the close. Every call on the file runs
// on its drive's thread, bounded (drive_questions.h); the calls themselves are plain synchronous code.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/drive_map_posix.h"
#include "platform/drive_questions.h"
#include "platform/files.h"
#include "platform/files_posix.h"

namespace plat {

// How many chunks are on their way to the device at most (kChunksInFlight, files_posix.h). Waiting for chunk N-K
// right after chunk N's writeback started holds the fill's share of the page cache (dirty and writeback pages) to
// about K MB, where a plain write loop lets the system's dirty limit fill up (2.2 GB in a 4 GB fill measured here),
// and it keeps K MB queued for the device, so that the device does not run dry while the window has its event pass
// or the program is not scheduled for a moment. The final flush, and so the time from STOP to the filler's return,
// waits for those K MB and no more. Measured in 4 GB fills on a loop device with direct I/O and 1 GB fills on a
// virtio disk, 5 to 7 rounds each: K from 8 to 64 all kept pace with the plain loop (rounds from 0.5 to 2.5 times
// it, the machine's other work deciding), dirty pages at a median of 2 to 20 MB; an earlier study measured 16 to 64
// well on a loop device (dirty pages 3 to 17 MB, 1.0 to 1.5 times the plain loop). 32 MB queued is 10 ms of a fast
// SSD's writing, more than a repaint of the window takes, and 1.6 s at the end of a fill on a 20 MB/s USB stick:
// the middle of that range.

// The descriptor and what its writes left on their way. Once open, touched only by the drive's thread, in the calls
// that the window's thread hands it one at a time (or that it runs on its own once a call was given up on).
struct OpenFile {
    int fd;
    off_t end;  // where the next write lands
    // What this file's writes started on its way to the device and did not wait for yet, oldest first: at most
    // kChunksInFlight ranges, one per write.
    std::deque<std::pair<off_t, off_t>> inFlight;
    // Cleared once the filesystem turns range writeback down; fdatasync alone then does the flush.
    bool rangeWriteback = true;
    // Where the chunk being written started, and whether it was written whole: a chunk that a write given up on
    // left half written is taken off again before the descriptor is closed.
    off_t chunkStart = 0;
    bool chunkWhole = true;
};

struct FileHandle {
    std::shared_ptr<OpenFile> file;
    std::string drive;
    // A call on the file was given up on (or refused, its drive still busy with another): the file is the drive
    // thread's from then on, which closes it once that call returns. Every later call fails at once.
    bool lost = false;
};

namespace {

// O_NOFOLLOW: a link planted at the name must not redirect the fill to another file.
// O_NONBLOCK: a FIFO at the name must not hang the window in open().
constexpr int kSafeOpen = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

struct Opened {
    int fd = -1;
    struct stat st {};
};

// Opens a plain file, on the drive's thread: -1 for anything else or a failure.
Opened OpenRegular(const std::string& at, int extraFlags) {
    Opened opened;
    int fd;
    do {
        fd = ::open(at.c_str(), kSafeOpen | extraFlags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return opened;
    // A second name for the file (a hard link from a snapshot folder, a user's own data) would grow with it.
    if (::fstat(fd, &opened.st) != 0 || !S_ISREG(opened.st.st_mode) || opened.st.st_nlink > 1) {
        ::close(fd);
        return opened;
    }
    opened.fd = fd;
    return opened;
}

// Filesystems without range writeback (some FUSE and network ones) answer so; that is no failure.
bool RangeWritebackMissing(int error) { return error == EINVAL || error == ENOSYS || error == ESPIPE; }

#ifdef SYNC_FILE_RANGE_WRITE
constexpr unsigned kStartWrite = SYNC_FILE_RANGE_WRITE;
// Waits for what is on its way, starts what is still only in the page cache and waits for that too: afterwards the
// whole range is on the device, and a write error of those pages is reported here (and then by no later call).
constexpr unsigned kWriteAndWait = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
int SystemSyncFileRange(int fd, off_t from, off_t size, unsigned int flags) {
    return ::sync_file_range(fd, from, size, flags);
}
#else
// A system without the call: the flags' values do not matter, since every call answers ENOSYS.
constexpr unsigned kStartWrite = 1;
constexpr unsigned kWriteAndWait = 7;
int SystemSyncFileRange(int, off_t, off_t, unsigned int) {
    errno = ENOSYS;
    return -1;
}
#endif

int SystemFdatasync(int fd) { return ::fdatasync(fd); }

// ---- The calls on the drive's thread: synchronous, no event pass ----

// Runs a range writeback call, again when a signal cut it short. False when it failed; a filesystem without range
// writeback turns it off for the file, which is no failure.
bool SyncRange(OpenFile& file, off_t from, off_t size, unsigned flags, bool& done) {
    done = false;
    if (!file.rangeWriteback) return true;
    int result;
    do {
        result = Files().syncFileRange(file.fd, from, size, flags);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        done = true;
        return true;
    }
    if (!RangeWritebackMissing(errno)) return false;
    file.rangeWriteback = false;
    file.inFlight.clear();
    return true;
}

// Waits until the oldest range on its way is on the device.
bool LandOldest(OpenFile& file) {
    const auto [from, to] = file.inFlight.front();
    file.inFlight.pop_front();
    bool done = false;
    return SyncRange(file, from, to - from, kWriteAndWait, done);
}

// Appends the chunk, starts it on its way to the device, and waits for the one kChunksInFlight chunks before it.
bool WriteChunk(OpenFile& file, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    const off_t from = file.end;
    file.chunkStart = from;
    file.chunkWhole = false;
    while (size > 0) {
        const ssize_t n = ::write(file.fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
        file.end += n;
    }
    file.chunkWhole = true;
    if (file.end == from) return true;
    // Sent on its way now rather than when the page cache is full, so that the device stays busy while the next
    // chunks are written; then the write kChunksInFlight before this one is waited for, so that no more than that
    // many are ever on their way.
    bool started = false;
    if (!SyncRange(file, from, file.end - from, kStartWrite, started)) return false;
    if (!started) return true;
    file.inFlight.emplace_back(from, file.end);
    while (file.inFlight.size() > static_cast<std::size_t>(kChunksInFlight))
        if (!LandOldest(file)) return false;
    return true;
}

// Also the file's new size and the device's own cache where it has one; and where the filesystem has no range
// writeback, all of the data: then this is the only call that sees a late write error, and it must count.
bool SyncData(OpenFile& file) {
    int result;
    do {
        result = Files().fdatasync(file.fd);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool CloseDescriptor(OpenFile& file) {
    if (file.fd < 0) return true;
    const int result = ::close(std::exchange(file.fd, -1));
    return result == 0;
}

// What the drive's thread does with a file the window's thread gave up on, once the call it is stuck in returns.
void CloseGivenUp(OpenFile& file) {
    if (file.fd < 0) return;
    if (!file.chunkWhole) {
        int result;
        do {
            result = ::ftruncate(file.fd, file.chunkStart);
        } while (result != 0 && errno == EINTR);
    }
    CloseDescriptor(file);
}

// ---- The window's side ----

void GiveUp(FileHandle& handle) {
    if (handle.lost) return;
    handle.lost = true;
    LeaveWithDrive(handle.drive, [file = handle.file] { CloseGivenUp(*file); });
}

// Runs `call` on the file's drive thread, within the drive's bound. False when the call failed, and when it did
// not return in time: the file is then given up on.
bool OnFilesDrive(FileHandle& handle, std::function<bool(OpenFile&)> call) {
    if (handle.lost) return false;
    auto ok = std::make_shared<bool>(false);
    bool answered = false;
    try {
        answered = AskDrive(handle.drive, [file = handle.file, ok, call = std::move(call)] { *ok = call(*file); });
    } catch (...) {
        GiveUp(handle);
        throw;
    }
    if (!answered) {
        GiveUp(handle);
        return false;
    }
    return *ok;
}

}  // namespace

FileCalls& Files() {
    static FileCalls calls{&SystemSyncFileRange, &SystemFdatasync};
    return calls;
}

bool FileExists(const std::string& name) {
    const std::optional<DrivePath> path = ResolveDriveName(name);
    if (!path) return false;
    std::function<bool()> question = [at = path->path] {
        struct stat st {};
        return ::lstat(at.c_str(), &st) == 0;
    };
    return AskDriveFor(path->drive, std::move(question)).value_or(false);
}

bool CreateEmptyFile(const std::string& name) {
    const std::optional<DrivePath> path = ResolveDriveName(name);
    if (!path) return false;
    std::function<bool()> question = [at = path->path] {
        Opened opened = OpenRegular(at, O_CREAT);
        return opened.fd >= 0 && ::close(opened.fd) == 0;
    };
    return AskDriveFor(path->drive, std::move(question)).value_or(false);
}

FileHandle* OpenForAppend(const std::string& name) {
    const std::optional<DrivePath> path = ResolveDriveName(name);
    if (!path) return nullptr;
    // The open of a file on a share whose server has gone answers never: the fill gives up on it after the bound,
    // and an open that succeeds after that is closed again at once.
    std::function<Opened()> question = [at = path->path] { return OpenRegular(at, O_APPEND); };
    std::function<void(Opened&)> discard = [](Opened& late) {
        if (late.fd >= 0) ::close(late.fd);
    };
    const std::optional<Opened> opened = AskDriveFor(path->drive, std::move(question), std::move(discard));
    if (!opened || opened->fd < 0) return nullptr;
    auto file = std::make_shared<OpenFile>();
    file->fd = opened->fd;
    file->end = opened->st.st_size;
    file->chunkStart = opened->st.st_size;
    return new FileHandle{std::move(file), path->drive, false};
}

bool WriteAll(FileHandle* file, const void* data, std::size_t size) {
    if (file == nullptr) return false;
    return OnFilesDrive(*file, [data, size](OpenFile& f) { return WriteChunk(f, data, size); });
}

bool FlushFile(FileHandle* file) {
    if (file == nullptr) return false;
    // Each chunk still on its way is waited for as a call of its own: each takes about one chunk's time at the
    // device, which is what the bound on a drive's answer is measured against.
    // Shared with the call: one given up on may set it long after this has returned.
    auto more = std::make_shared<bool>(false);
    do {
        const bool ok = OnFilesDrive(*file, [more](OpenFile& f) {
            if (f.inFlight.empty()) return true;
            const bool landed = LandOldest(f);
            *more = !f.inFlight.empty();
            return landed;
        });
        if (!ok) return false;
    } while (*more);
    return OnFilesDrive(*file, &SyncData);
}

bool CloseFile(FileHandle* file) {
    if (file == nullptr) return false;
    const bool ok = OnFilesDrive(*file, &CloseDescriptor);
    delete file;
    return ok;
}

}  // namespace plat
