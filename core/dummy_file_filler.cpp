// The dummy-file filler.
#include "core/dummy_file_filler.h"

#include <functional>
#include <utility>

#include "platform/files.h"
#include "platform/message_pump.h"
#include "platform/process.h"

std::vector<unsigned char, ZeroPageAllocator<unsigned char>> FillBuffer;
bool FillRunning = false;

namespace {
struct FillFailed {};

void Check(bool ok) {
    if (!ok) throw FillFailed{};
}

// For as long as a fill runs, STOP and the system's request to end also end a wait for a drive that has stopped
// answering, on top of what else stops such waits (the window being closed).
class StopEndsWaits {
public:
    StopEndsWaits() : saved_(plat::Pump().stopWanted) {
        plat::Pump().stopWanted = [saved = saved_] {
            return !FillRunning || plat::EndRequested() || (saved && saved());
        };
    }
    ~StopEndsWaits() { plat::Pump().stopWanted = saved_; }
    StopEndsWaits(const StopEndsWaits&) = delete;
    StopEndsWaits& operator=(const StopEndsWaits&) = delete;

private:
    std::function<bool()> saved_;
};
}  // namespace

void AllocFillBuffer() {
    // Zeroed rather than left as allocated: the chunk goes to disk, and stale heap must not.
    FillBuffer = decltype(FillBuffer)(FillChunkSize);
}

void FillDummyFile(const std::string& FileName, int32_t Count, OutputPane& pane) {
    pane.Add("Filling Dummy-File...");
    const StopEndsWaits stopEndsWaits;
    plat::FileHandle* file = nullptr;
    try {
        Check(FillBuffer.size() == static_cast<std::size_t>(FillChunkSize));
        if (!plat::FileExists(FileName)) Check(plat::CreateEmptyFile(FileName));
        file = plat::OpenForAppend(FileName);
        Check(file != nullptr);
        bool stopped = false;
        for (int64_t i = 1; i <= Count && !stopped; ++i) {
            // The next chunk is the same: the drive may write it while the events below are handled.
            Check(plat::WriteAll(file, FillBuffer.data(), FillBuffer.size(), i < Count));
            // STOP, a report or a drive change may run in here.
            plat::PumpMessages();
            // The system asking the program to end (the session's end, Ctrl+C) stops the fill as STOP does.
            stopped = !FillRunning || plat::EndRequested();
            if (!stopped && i % 10 == 0) pane.Add(std::to_string(i) + " MB ...");
        }
        // Only what reached the device counts as written: a late write error must not show as finished.
        Check(plat::FlushFile(file));
        Check(plat::CloseFile(std::exchange(file, nullptr)));
        pane.Add(stopped ? "... stopped" : "... finished");
    } catch (...) {
        // The close waits for the drive too, and the event pass in that wait may throw again: the error line stays.
        try {
            if (file != nullptr) plat::CloseFile(file);
        } catch (...) {
        }
        pane.Add("... ERROR");
    }
}
