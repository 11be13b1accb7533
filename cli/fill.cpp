// The fill: FillDummyFile into the drive's X.BIN with a pane that prints, and an event pass that only redraws the
// bar, there being no window; Ctrl+C and SIGTERM reach the filler through plat::EndRequested.
#include "cli/fill.h"

#include "cli/printed_pane.h"
#include "core/dummy_file_filler.h"
#include "core/free_space_probes.h"
#include "platform/message_pump.h"
#include "platform/process.h"

namespace cli {

FillEnd FillDrive(const Drive& drive, int32_t megabytes) {
    if (FillBuffer.empty()) AllocFillBuffer();
    PrintedPane pane(megabytes, plat::StandardStreamIsTerminal(plat::StandardStream::Error));
    plat::Pump().eventPass = [&pane] { pane.Redraw(); };
    FillRunning = true;
    FillDummyFile(RootPath(drive.letter) + "X.BIN", megabytes, pane);
    FillRunning = false;
    plat::Pump().eventPass = nullptr;
    if (pane.LastLine() == "... finished") return FillEnd::Finished;
    if (pane.LastLine() == "... stopped") return FillEnd::Stopped;
    return FillEnd::Failed;
}

}  // namespace cli
