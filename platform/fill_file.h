// The window's side of a file that a fill writes, on every system: its drive, whether it was given up on, what the
// chunks reported written leave of it, and the chunk sent on to the drive ahead of its wait. The system's file layer
// (files_posix.cpp, files_win32.cpp) adds the file itself, which only the drive's thread touches.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/drive_questions.h"

namespace plat {

struct FillFile {
    std::string drive;
    // A call on the file was given up on (or refused, its drive still busy with another): the file is the drive
    // thread's from then on, which closes it once that call returns. Every later call fails at once.
    bool lost = false;
    // The file's size after the chunks reported written.
    uint64_t reportedEnd = 0;
    // The next chunk, sent on to the drive while the window's events are handled: its question and its result.
    std::optional<DriveTicket> ahead;
    std::shared_ptr<bool> aheadWritten;
    // Raised when the file is given up on, for the drive's thread: a chunk sent ahead that has not started yet writes
    // nothing to a drive the fill has stopped waiting for.
    std::shared_ptr<std::atomic<bool>> abandoned = std::make_shared<std::atomic<bool>>(false);
    // Takes the file back to `end` on the calling thread; only while the drive's thread is idle (the program's end).
    // False when the system's writes of the file were still under way, and it did not try.
    std::function<bool(uint64_t end)> cutBackNow;
};

// Sends one chunk's write to the file's drive (SendToDrive), its result to land in *written; nullopt when refused.
using ChunkSender = std::function<std::optional<DriveTicket>(const std::shared_ptr<bool>& written)>;

// Writes a chunk of `size` bytes through `send`, the one sent ahead by the last call if there is one, and with
// `again` sends the next before this one is waited for. True once it is written. `giveUp` runs when the drive
// refuses it or does not answer in time, and when the wait's event pass throws (which goes on to the caller).
bool WriteChunkSendingNext(FillFile& file, std::size_t size, bool again, const ChunkSender& send,
                           const std::function<void()>& giveUp);

// The fills' open files, for SettleFilesBeforeExit (files.h); the window's thread alone touches them.
void AddOpenFill(FillFile* file);
void RemoveOpenFill(FillFile* file);

}  // namespace plat
