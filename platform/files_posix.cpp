// File operations for the filler on POSIX: unbuffered descriptors that never follow a link at the name, with the
// data pushed towards the device while the fill runs and waited for before the close (chunk_writer_posix.h). Every call
// on the file runs on its drive's thread, bounded (drive_questions.h); the calls themselves are plain synchronous code,
// apart from the chunk writer's direct writes, which its own threads make and the calls wait for.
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
#include "platform/files_posix.h"
#include "platform/fill_file.h"

namespace plat {

// The descriptor and what its writes left on their way. Once open, touched only by the drive's thread, in the calls
// that the window's thread hands it one at a time (or that it runs on its own once a call was given up on).
struct OpenFile {
    int fd;
    // How the chunks reach the device (chunk_writer_posix.h); made once the file is open.
    std::optional<ChunkWriter> writer;
    // Where the chunk being written started, and whether it was written whole: a chunk that a write given up on
    // left half written is taken off again before the descriptor is closed.
    off_t chunkStart = 0;
    bool chunkWhole = true;
    // A chunk failed: the one sent on ahead of its answer writes nothing.
    bool failed = false;
};

struct FileHandle : FillFile {
    std::shared_ptr<OpenFile> file;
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

// ---- The calls on the drive's thread: synchronous, no event pass ----

// Appends the chunk through the file's writer, noting whether it went in whole.
bool WriteChunk(OpenFile& file, const void* data, std::size_t size) {
    if (file.failed) return false;
    file.chunkStart = file.writer->End();
    file.chunkWhole = false;
    const bool ok = file.writer->Write(data, size);
    file.chunkWhole = file.writer->End() - file.chunkStart == static_cast<off_t>(size);
    file.failed = !ok;
    return ok;
}

bool CloseDescriptor(OpenFile& file) {
    if (file.fd < 0) return true;
    // No write of the file's may be under way once its descriptor's number can be another file's.
    if (file.writer) file.writer->Settle();
    const int result = ::close(std::exchange(file.fd, -1));
    return result == 0;
}

// What the drive's thread does with a file the window's thread gave up on, once the call it is stuck in returns.
void CloseGivenUp(OpenFile& file) {
    if (file.fd < 0) return;
    // A chunk left half written goes; so does any room set aside past the writing.
    if (file.writer) file.writer->CutBack(file.chunkWhole ? file.writer->End() : file.chunkStart);
    CloseDescriptor(file);
}

// ---- The window's side ----

void GiveUp(FileHandle& handle) {
    if (handle.lost) return;
    handle.lost = true;
    *handle.abandoned = true;
    LeaveWithDrive(handle.drive, [file = handle.file] { CloseGivenUp(*file); });
}

// Runs `call` on the file's drive thread, within the drive's bound. False when the call failed, and when it did
// not return in time: the file is then given up on.
bool OnFilesDrive(FileHandle& handle, std::function<bool(OpenFile&)> call) {
    if (handle.lost) return false;
    return AskDriveWhether(
        handle.drive, [file = handle.file, call = std::move(call)] { return call(*file); },
        [&handle] { GiveUp(handle); });
}

// Takes the file back to `end`, unless a chunk failed (which then wrote nothing after it).
bool CutBackTo(OpenFile& file, uint64_t end) {
    const auto at = static_cast<off_t>(end);
    return file.failed || file.writer->End() <= at || file.writer->CutBack(at);
}

// Sends a chunk to the file's drive; nullopt when the drive refuses it (still busy with a call given up on).
std::optional<DriveTicket> SendChunk(FileHandle& handle, const void* data, std::size_t size,
                                     const std::shared_ptr<bool>& written) {
    return SendToDrive(handle.drive, [file = handle.file, abandoned = handle.abandoned, data, size, written] {
        *written = !*abandoned && WriteChunk(*file, data, size);
    });
}

// A chunk sent ahead that no call reported (the fill stopped, or its event pass failed) is taken off the file again,
// which then ends with the chunks reported written, as if it had never been sent.
bool TakeBackAhead(FileHandle& handle) {
    if (!handle.ahead) return true;
    handle.ahead.reset();
    return OnFilesDrive(handle, [end = handle.reportedEnd](OpenFile& f) { return CutBackTo(f, end); });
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
    file->writer.emplace(opened->fd, opened->st.st_size);
    file->chunkStart = opened->st.st_size;
    auto* handle = new FileHandle;
    handle->drive = path->drive;
    handle->reportedEnd = static_cast<uint64_t>(opened->st.st_size);
    handle->cutBackNow = [open = file](uint64_t end) {
        if (open->writer->Busy()) return false;
        CutBackTo(*open, end);
        return true;
    };
    handle->file = std::move(file);
    AddOpenFill(handle);
    return handle;
}

bool WriteAll(FileHandle* file, const void* data, std::size_t size, bool again) {
    if (file == nullptr || file->lost) return false;
    return WriteChunkSendingNext(
        *file, size, again,
        [file, data, size](const std::shared_ptr<bool>& written) { return SendChunk(*file, data, size, written); },
        [file] { GiveUp(*file); });
}

bool FlushFile(FileHandle* file) {
    if (file == nullptr || !TakeBackAhead(*file)) return false;
    // Each chunk still on its way is waited for as a call of its own: each takes about one chunk's time at the
    // device, which is what the bound on a drive's answer is measured against.
    // Shared with the call: one given up on may set it long after this has returned.
    auto more = std::make_shared<bool>(false);
    do {
        const bool ok = OnFilesDrive(*file, [more](OpenFile& f) {
            const bool landed = f.writer->LandOldest();
            *more = f.writer->InFlight();
            return landed;
        });
        if (!ok) return false;
    } while (*more);
    return OnFilesDrive(*file, [](OpenFile& f) { return f.writer->Finish(); });
}

bool CloseFile(FileHandle* file) {
    if (file == nullptr) return false;
    // The handle goes however the close ends, also when an event pass in its waits throws (which goes on to the
    // caller): the file was given up on then, and its drive's thread closes it.
    const std::unique_ptr<FileHandle, void (*)(FileHandle*)> release(file, [](FileHandle* f) {
        RemoveOpenFill(f);
        delete f;
    });
    // Closed whether or not the chunk sent ahead could be taken back.
    const bool cut = TakeBackAhead(*file);
    return OnFilesDrive(*file, &CloseDescriptor) && cut;
}

}  // namespace plat
