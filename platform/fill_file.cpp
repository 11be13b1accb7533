// The fill's file on every system: the window's side of its calls (files.h), over the four calls on the file that
// each system supplies (fill_file.h). Every call on the file runs on its drive's thread, bounded (drive_questions.h).
#include "platform/fill_file.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "platform/drive_questions.h"
#include "platform/files.h"
#include "platform/threads.h"

namespace plat {

namespace {

// The file as the drive's thread has it.
struct DriveSide {
    std::shared_ptr<SystemFile> file;
    // The file's size after the last chunk that went in whole: where a chunk that a call given up on left half
    // written is cut back to.
    uint64_t wholeEnd = 0;
    // A chunk failed: the one sent on ahead of its answer writes nothing.
    bool failed = false;
    // Raised by the window's thread when it gives the file up: a chunk sent ahead that has not started yet writes
    // nothing to a drive the fill has stopped waiting for.
    std::atomic<bool> abandoned{false};
};

}  // namespace

// What the window's thread keeps of a fill's file.
struct FileHandle {
    std::string drive;
    std::shared_ptr<DriveSide> side;
    // A call on the file was given up on (or refused, its drive still busy with another): the file is the drive
    // thread's from then on, which closes it once that call returns. Every later call fails at once.
    bool lost = false;
    // The file's size after the chunks reported written.
    uint64_t reportedEnd = 0;
    // The next chunk, sent on to the drive while the window's events are handled, and where its result lands.
    std::optional<DriveTicket> ahead;
    std::shared_ptr<bool> aheadWritten;
};

namespace {

// The fills' open files, for SettleFilesBeforeExit; the window's thread alone touches them.
std::set<FileHandle*>& OpenFills() {
    static auto* files = new std::set<FileHandle*>;
    return *files;
}

// ---- On the drive's thread ----

bool WriteChunk(DriveSide& side, const void* data, std::size_t size) {
    if (side.failed || side.abandoned) return false;
    side.failed = !AppendChunk(*side.file, data, size);
    if (!side.failed) side.wholeEnd += size;
    return !side.failed;
}

// Takes the file back to `end`, unless a chunk failed (which then wrote nothing after it).
bool CutBackTo(DriveSide& side, uint64_t end) {
    if (side.failed) return true;
    if (!CutBack(*side.file, end)) return false;
    side.wholeEnd = std::min(side.wholeEnd, end);
    return true;
}

// What the drive's thread does with a file the window's thread gave up on, once the call it is stuck in returns:
// a chunk left half written goes, then the file is closed.
void CloseGivenUp(DriveSide& side) {
    CutBack(*side.file, side.wholeEnd);
    CloseSystemFile(*side.file);
}

// ---- On the window's thread ----

void GiveUp(FileHandle& handle) {
    if (handle.lost) return;
    handle.lost = true;
    handle.side->abandoned = true;
    LeaveWithDrive(handle.drive, [side = handle.side] { CloseGivenUp(*side); });
}

// Runs `call` on the file's drive thread, within the drive's bound (at least `atLeast`). False when the call failed,
// and when it did not return in time: the file is then given up on.
bool OnFilesDrive(FileHandle& handle, std::function<bool(DriveSide&)> call,
                  std::chrono::milliseconds atLeast = std::chrono::milliseconds(0)) {
    if (handle.lost) return false;
    return AskDriveWhether(
        handle.drive, [side = handle.side, call = std::move(call)] { return call(*side); },
        [&handle] { GiveUp(handle); }, atLeast);
}

// Sends a chunk to the file's drive; nullopt when the drive refuses it (still busy with a call given up on).
// The chunk is the filler's, which lives as long as the program: a write given up on may still read it.
std::optional<DriveTicket> SendChunk(FileHandle& handle, const void* data, std::size_t size,
                                     const std::shared_ptr<bool>& written) {
    return SendToDrive(handle.drive,
                       [side = handle.side, data, size, written] { *written = WriteChunk(*side, data, size); });
}

// A chunk sent ahead that no call reported (the fill stopped, or its event pass failed) is taken off the file again,
// which then ends with the chunks reported written, as if it had never been sent.
bool TakeBackAhead(FileHandle& handle) {
    if (!handle.ahead) return true;
    handle.ahead.reset();
    return OnFilesDrive(handle, [end = handle.reportedEnd](DriveSide& side) { return CutBackTo(side, end); });
}

}  // namespace

FileHandle* NewFillHandle(std::string drive, std::shared_ptr<SystemFile> file, uint64_t size) {
    auto* handle = new FileHandle;
    handle->drive = std::move(drive);
    handle->side = std::make_shared<DriveSide>();
    handle->side->file = std::move(file);
    handle->side->wholeEnd = size;
    handle->reportedEnd = size;
    OpenFills().insert(handle);
    return handle;
}

bool WriteAll(FileHandle* file, const void* data, std::size_t size, bool again) {
    if (file == nullptr || file->lost) return false;
    std::shared_ptr<bool> written = std::exchange(file->aheadWritten, nullptr);
    std::optional<DriveTicket> chunk = std::exchange(file->ahead, std::nullopt);
    if (!chunk) chunk = SendChunk(*file, data, size, written = std::make_shared<bool>(false));
    if (!chunk) {
        GiveUp(*file);
        return false;
    }
    // The next chunk goes to the drive before this one is waited for, so that the drive writes it while the window
    // handles its events, rather than wait for the window each time.
    if (again) {
        file->aheadWritten = std::make_shared<bool>(false);
        file->ahead = SendChunk(*file, data, size, file->aheadWritten);
    }
    bool answered = false;
    try {
        answered = AwaitDrive(file->drive, *chunk);
    } catch (...) {
        GiveUp(*file);
        throw;
    }
    if (!answered) {
        GiveUp(*file);
        return false;
    }
    if (!*written) {
        // The chunk sent ahead writes nothing after the failed one: what the failed one left (a part megabyte on a
        // full disk) stays.
        file->ahead.reset();
        return false;
    }
    file->reportedEnd += size;
    return true;
}

bool FlushFile(FileHandle* file) {
    if (file == nullptr || !TakeBackAhead(*file)) return false;
    // Each step is waited for as a call of its own, about one chunk's time at the device where the system keeps
    // no more than a few chunks on their way: that is what the bound on a drive's answer is measured against.
    // Shared with the call: one given up on may set it long after this has returned.
    auto more = std::make_shared<bool>(false);
    do {
        const bool ok = OnFilesDrive(
            *file, [more](DriveSide& side) { return FlushStep(*side.file, *more); }, kFlushStepAtLeast);
        if (!ok) return false;
    } while (*more);
    return true;
}

bool CloseFile(FileHandle* file) {
    if (file == nullptr) return false;
    // The handle goes however the close ends, also when an event pass in its waits throws (which goes on to the
    // caller): the file was given up on then, and its drive's thread closes it.
    const std::unique_ptr<FileHandle, void (*)(FileHandle*)> release(file, [](FileHandle* f) {
        OpenFills().erase(f);
        delete f;
    });
    // Closed whether or not the chunk sent ahead could be taken back.
    const bool cut = TakeBackAhead(*file);
    return OnFilesDrive(*file, [](DriveSide& side) { return CloseSystemFile(*side.file); }) && cut;
}

void SettleFilesBeforeExit() {
    for (FileHandle* file : OpenFills()) {
        if (file->lost) continue;
        // After whatever the drive's thread has now, the chunk sent ahead among it, the file is taken back to the
        // chunks reported written; waited for at most the drive's bound, with no event pass.
        auto done = std::make_shared<std::atomic<bool>>(false);
        LeaveWithDrive(file->drive, [side = file->side, end = file->reportedEnd, done] {
            CutBackTo(*side, end);
            *done = true;
        });
        const uint32_t start = TickNow();
        const auto bound = static_cast<uint32_t>(DriveAnswerBound(file->drive).count());
        while (!*done && static_cast<uint32_t>(TickNow() - start) < bound) SleepBriefly();
    }
}

}  // namespace plat
