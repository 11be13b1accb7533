// File operations for the filler on POSIX: unbuffered descriptors that never follow a link at the name,
// with the data pushed towards the device while the fill runs and waited for before the close.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <utility>

#include "platform/chunk_writer_posix.h"
#include "platform/drive_map_posix.h"
#include "platform/drive_questions_posix.h"
#include "platform/files.h"
#include "platform/message_pump.h"

namespace plat {

// Each chunk goes straight to the device where the filesystem takes direct I/O, else through the page cache with at
// most kChunksInFlight chunks held there (chunk_writer_posix.h); the figures behind that are in the README.
struct FileHandle {
    int fd;
    ChunkWriter writer;
};

namespace {

// O_NOFOLLOW: a link planted at the name must not redirect the fill to another file.
// O_NONBLOCK: a FIFO at the name must not hang the window in open().
constexpr int kSafeOpen = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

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
    // A wait for the device that lasts gives the window its event pass: STOP and repaints must not wait for a slow
    // USB stick to take a chunk.
    return new FileHandle{fd, ChunkWriter(fd, st.st_size, [] { PumpMessages(); })};
}

bool WriteAll(FileHandle* file, const void* data, std::size_t size) {
    return file != nullptr && file->writer.Write(data, size);
}

bool FlushFile(FileHandle* file) { return file != nullptr && file->writer.Finish(); }

bool CloseFile(FileHandle* file) {
    if (file == nullptr) return false;
    const int result = ::close(file->fd);
    delete file;
    return result == 0;
}

}  // namespace plat
