// The window's side of a fill's writes on every system: the chunk sent ahead, and the files open at the program's end.
#include "platform/fill_file.h"

#include <set>
#include <utility>

#include "platform/files.h"
#include "platform/threads.h"

namespace plat {
namespace {
std::set<FillFile*>& OpenFills() {
    static auto* files = new std::set<FillFile*>;
    return *files;
}
}  // namespace

bool WriteChunkSendingNext(FillFile& file, std::size_t size, bool again, const ChunkSender& send,
                           const std::function<void()>& giveUp) {
    std::shared_ptr<bool> written = std::exchange(file.aheadWritten, nullptr);
    std::optional<DriveTicket> chunk = std::exchange(file.ahead, std::nullopt);
    if (!chunk) chunk = send(written = std::make_shared<bool>(false));
    if (!chunk) {
        giveUp();
        return false;
    }
    // The next chunk goes to the drive before this one is waited for, so that the drive writes it while the window
    // handles its events, rather than wait for the window each time.
    if (again) {
        file.aheadWritten = std::make_shared<bool>(false);
        file.ahead = send(file.aheadWritten);
    }
    bool answered = false;
    try {
        answered = AwaitDrive(file.drive, *chunk);
    } catch (...) {
        giveUp();
        throw;
    }
    if (!answered) {
        giveUp();
        return false;
    }
    if (!*written) {
        // Nothing was written after the failed chunk: what it left (a part megabyte on a full disk) stays.
        file.ahead.reset();
        return false;
    }
    file.reportedEnd += size;
    return true;
}

void AddOpenFill(FillFile* file) { OpenFills().insert(file); }
void RemoveOpenFill(FillFile* file) { OpenFills().erase(file); }

void SettleFilesBeforeExit() {
    for (FillFile* file : OpenFills()) {
        if (!file->ahead || file->lost || !file->cutBackNow) continue;
        const uint32_t start = TickNow();
        const auto bound = static_cast<uint32_t>(DriveAnswerBound(file->drive).count());
        // Once every question to the drive has returned, its thread waits for work and the file is free to touch.
        while (DriveStillAsked(file->drive) || !file->cutBackNow(file->reportedEnd)) {
            if (static_cast<uint32_t>(TickNow() - start) >= bound) break;
            SleepBriefly();
        }
    }
}

}  // namespace plat
