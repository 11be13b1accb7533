// File operations for the filler on POSIX: unbuffered descriptors that never follow a link at the name,
// with the data pushed towards the device while the fill runs and waited for before the close.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>

#include "platform/drive_map_posix.h"
#include "platform/drive_questions_posix.h"
#include "platform/files.h"
#include "platform/message_pump.h"

namespace plat {

struct FileHandle {
    int fd;
    // The bytes this handle appended lie in [waitedTo, end): what FlushFile still has to wait for.
    off_t waitedTo;
    off_t end;
    // Cleared once the filesystem turns range writeback down; fdatasync alone then does the flush.
    bool rangeWriteback = true;
};

namespace {

// O_NOFOLLOW: a link planted at the name must not redirect the fill to another file.
// O_NONBLOCK: a FIFO at the name must not hang the window in open().
constexpr int kSafeOpen = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// How much FlushFile waits for between two event passes: a second or less even on a slow USB stick.
constexpr off_t kFlushPiece = off_t{1} << 20;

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
// Asks the system to start writing [from, from + size) to the device now rather than when the page cache
// is full, so that the wait at the end of a fill is short. It does not wait for the writing (a busy device
// may hold it until it takes more); false on a device error.
bool StartWriteback(FileHandle& file, off_t from, off_t size) {
    if (!file.rangeWriteback || size == 0) return true;
    if (::sync_file_range(file.fd, from, size, SYNC_FILE_RANGE_WRITE) == 0) return true;
    if (!RangeWritebackMissing(errno)) return false;
    file.rangeWriteback = false;
    return true;
}

// Waits, one piece at a time with the window's event pass after each, until the handle's data is on the
// device. The wait reports a write error of those pages (and then no later call does), so it is final.
bool WaitForWriteback(FileHandle& file) {
    constexpr unsigned kWriteAndWait = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    while (file.rangeWriteback && file.waitedTo < file.end) {
        const off_t size = std::min(kFlushPiece, file.end - file.waitedTo);
        if (::sync_file_range(file.fd, file.waitedTo, size, kWriteAndWait) != 0) {
            if (errno == EINTR) continue;
            if (!RangeWritebackMissing(errno)) return false;
            file.rangeWriteback = false;
            break;
        }
        file.waitedTo += size;
        PumpMessages();
    }
    return true;
}
#else
bool StartWriteback(FileHandle&, off_t, off_t) { return true; }
bool WaitForWriteback(FileHandle&) { return true; }
#endif

}  // namespace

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
    return new FileHandle{fd, st.st_size, st.st_size};
}

bool WriteAll(FileHandle* file, const void* data, std::size_t size) {
    if (file == nullptr) return false;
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
    return StartWriteback(*file, from, file->end - from);
}

bool FlushFile(FileHandle* file) {
    if (file == nullptr || !WaitForWriteback(*file)) return false;
    // Also the file's new size, and the device's own cache where it has one.
    int result;
    do {
        result = ::fdatasync(file->fd);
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
