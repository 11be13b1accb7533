// File operations for the filler on POSIX: unbuffered descriptors that never follow a link at the name,
// with the data pushed towards the device while the fill runs and waited for before the close.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

#include "platform/drive_map_posix.h"
#include "platform/drive_questions.h"
#include "platform/files.h"
#include "platform/files_posix.h"
#include "platform/message_pump.h"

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

struct FileHandle {
    int fd;
    off_t end;  // where the next write lands
    // What this handle's writes started on its way to the device and did not wait for yet, oldest first:
    // at most kChunksInFlight ranges, one per write.
    std::deque<std::pair<off_t, off_t>> inFlight;
    // Cleared once the filesystem turns range writeback down; fdatasync alone then does the flush.
    bool rangeWriteback = true;
};

namespace {

using Clock = std::chrono::steady_clock;

// O_NOFOLLOW: a link planted at the name must not redirect the fill to another file.
// O_NONBLOCK: a FIFO at the name must not hang the window in open().
constexpr int kSafeOpen = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// A wait for the device goes a piece at a time, and once the write and its wait have lasted this long (or this long
// since the window's last pass in the wait), the window gets an event pass: on a slow USB stick a chunk takes a second
// to land, and STOP and repaints must not wait for it. A piece, 256 KB, is some ten milliseconds of such a stick.
constexpr off_t kWaitPiece = off_t{256} << 10;
constexpr auto kLivePump = std::chrono::milliseconds(2);

int OpenRegular(const std::string& name, int extraFlags, struct stat& st) {
    const std::optional<DrivePath> path = ResolveDriveName(name);
    if (!path) return -1;
    // The open of a file on a share whose server has gone answers never: the fill gives up on it after the bound.
    struct Opened {
        int fd = -1;
        struct stat st {};
    };
    std::function<Opened()> question = [at = path->path, extraFlags] {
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
    };
    // An open that succeeds after the fill gave up on it is closed again at once.
    std::function<void(Opened&)> discard = [](Opened& late) {
        if (late.fd >= 0) ::close(late.fd);
    };
    const std::optional<Opened> opened = AskDriveFor(path->drive, std::move(question), std::move(discard));
    if (!opened || opened->fd < 0) return -1;
    st = opened->st;
    return opened->fd;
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

// Runs a range writeback call, again when a signal cut it short. False when it failed; a filesystem without range
// writeback turns it off for the handle, which is no failure.
bool SyncRange(FileHandle& file, off_t from, off_t size, unsigned flags, bool& done) {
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

// Waits until [from, to) is on the device, a piece at a time, giving the window its event pass whenever it has
// waited kLivePump since the last one (lastPass).
bool WaitForRange(FileHandle& file, off_t from, off_t to, Clock::time_point& lastPass) {
    while (from < to) {
        const off_t size = std::min(kWaitPiece, to - from);
        bool done = false;
        if (!SyncRange(file, from, size, kWriteAndWait, done)) return false;
        if (!done) return true;  // no range writeback here: the flush's fdatasync does it all
        from += size;
        if (Clock::now() - lastPass >= kLivePump) {
            PumpMessages();
            lastPass = Clock::now();
        }
    }
    return true;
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
    struct stat st {};
    const int fd = OpenRegular(name, O_CREAT, st);
    return fd >= 0 && ::close(fd) == 0;
}

FileHandle* OpenForAppend(const std::string& name) {
    struct stat st {};
    const int fd = OpenRegular(name, O_APPEND, st);
    if (fd < 0) return nullptr;
    return new FileHandle{fd, st.st_size, {}, true};
}

bool WriteAll(FileHandle* file, const void* data, std::size_t size) {
    if (file == nullptr) return false;
    const auto writeStarted = Clock::now();
    const char* p = static_cast<const char*>(data);
    const off_t from = file->end;
    while (size > 0) {
        const ssize_t n = ::write(file->fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
        file->end += n;
    }
    if (file->end == from) return true;
    // Sent on its way now rather than when the page cache is full, so that the device stays busy while the next
    // chunks are written; then the write kChunksInFlight before this one is waited for, so that no more than that
    // many are ever on their way.
    bool started = false;
    if (!SyncRange(*file, from, file->end - from, kStartWrite, started)) return false;
    if (!started) return true;
    file->inFlight.emplace_back(from, file->end);
    auto lastPass = writeStarted;
    while (file->inFlight.size() > static_cast<std::size_t>(kChunksInFlight)) {
        const auto [oldFrom, oldTo] = file->inFlight.front();
        file->inFlight.pop_front();
        if (!WaitForRange(*file, oldFrom, oldTo, lastPass)) return false;
    }
    return true;
}

bool FlushFile(FileHandle* file) {
    if (file == nullptr) return false;
    // Only what is still on its way is left to wait for; the window has its event pass meanwhile.
    auto lastPass = Clock::now();
    while (!file->inFlight.empty()) {
        const auto [from, to] = file->inFlight.front();
        file->inFlight.pop_front();
        if (!WaitForRange(*file, from, to, lastPass)) return false;
    }
    // Also the file's new size and the device's own cache where it has one; and where the filesystem has no range
    // writeback, all of the data: then this is the only call that sees a late write error, and it must count.
    int result;
    do {
        result = Files().fdatasync(file->fd);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool CloseFile(FileHandle* file) {
    if (file == nullptr) return false;
    const int result = ::close(file->fd);
    delete file;
    return result == 0;
}

}  // namespace plat
