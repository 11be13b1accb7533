// File operations for the filler on POSIX: descriptors that never follow a link at the name, each asked on its
// drive's thread (drive_questions.h), and the fill's four calls on its file (fill_file.h) over the chunk writer
// (chunk_writer_posix.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/chunk_writer_posix.h"
#include "platform/drive_map_posix.h"
#include "platform/drive_questions.h"
#include "platform/files.h"
#include "platform/fill_file.h"

namespace plat {

// The descriptor and how its chunks reach the device; made on the drive's thread once the file is open.
struct SystemFile {
    int fd;
    ChunkWriter writer;
};

namespace {

// O_NOFOLLOW: a link planted at the name must not redirect the fill to another file.
// O_NONBLOCK: a FIFO at the name must not hang the window in open().
constexpr int kSafeOpen = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Opens a plain file, on the drive's thread: -1 for anything else or a failure; `st` is the file's then.
int OpenRegular(const std::string& at, int extraFlags, struct stat& st) {
    int fd;
    do {
        fd = ::open(at.c_str(), kSafeOpen | extraFlags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    // A second name for the file (a hard link from a snapshot folder, a user's own data) would grow with it.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct Opened {
    std::shared_ptr<SystemFile> file;
    uint64_t size = 0;
};

}  // namespace

const std::chrono::milliseconds kFlushStepAtLeast{0};

bool AppendChunk(SystemFile& file, const void* data, std::size_t size) { return file.writer.Write(data, size); }

bool CutBack(SystemFile& file, uint64_t end) { return file.writer.CutBack(static_cast<off_t>(end)); }

bool FlushStep(SystemFile& file, bool& more) {
    more = file.writer.InFlight();
    return more ? file.writer.LandOldest() : file.writer.Finish();
}

bool CloseSystemFile(SystemFile& file) {
    if (file.fd < 0) return true;
    return ::close(std::exchange(file.fd, -1)) == 0;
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
        struct stat st {};
        const int fd = OpenRegular(at, O_CREAT, st);
        return fd >= 0 && ::close(fd) == 0;
    };
    return AskDriveFor(path->drive, std::move(question)).value_or(false);
}

FileHandle* OpenForAppend(const std::string& name) {
    const std::optional<DrivePath> path = ResolveDriveName(name);
    if (!path) return nullptr;
    // O_APPEND: every write goes to the file's end, wherever that is by then. The open of a file on a share whose
    // server has gone answers never: the fill gives up on it after the bound, and an open that succeeds after that is
    // closed again at once.
    std::function<Opened()> question = [at = path->path] {
        struct stat st {};
        const int fd = OpenRegular(at, O_APPEND, st);
        if (fd < 0) return Opened{};
        return Opened{std::make_shared<SystemFile>(SystemFile{fd, ChunkWriter(fd, st.st_size)}),
                      static_cast<uint64_t>(st.st_size)};
    };
    std::function<void(Opened&)> discard = [](Opened& late) {
        if (late.file) CloseSystemFile(*late.file);
    };
    std::optional<Opened> opened = AskDriveFor(path->drive, std::move(question), std::move(discard));
    if (!opened || !opened->file) return nullptr;
    return NewFillHandle(path->drive, std::move(opened->file), opened->size);
}

}  // namespace plat
