// The command line's three actions over the core the window uses: parse, ask, print.
#include "cli/command_line.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.h"
#include "cli/check.h"
#include "cli/drive_name.h"
#include "cli/fill.h"
#include "core/dummy_file_advice.h"
#include "platform/disk_queries.h"
#include "platform/drive_questions.h"
#include "platform/process.h"

namespace cli {
namespace {

constexpr int kUnknown = static_cast<int>(Status::Unknown);

void PrintLine(const std::string& line) { plat::WriteStandard(plat::StandardStream::Output, line + "\n"); }

// What was printed must have reached its reader: `korrimel --version >/dev/full` is no success.
int Printed(const std::string& text) {
    if (plat::WriteStandard(plat::StandardStream::Output, text)) return 0;
    plat::WriteStandard(plat::StandardStream::Error, "korrimel: could not write to standard output\n");
    return kUnknown;
}

int Check(const Request& request, const Drive& drive) {
    const Thresholds thresholds{request.warningMB, request.criticalMB};
    const Reading reading = ReadDrive(drive);
    PrintLine(CheckLine(drive.shown, reading, thresholds));
    return static_cast<int>(StatusOf(reading, thresholds));
}

// Why the fix writes nothing on a drive whose free space the check could read; nothing where a fill is called for.
std::optional<std::string> WhyNoFill(const Reading& reading, Status status, Thresholds thresholds) {
    const std::string size = std::to_string(reading.tempFileMB) + " MB";
    if (status == Status::Ok)
        return "Nothing to fill: temporary files up to " + size + " are not below the warning's " +
               std::to_string(thresholds.warningMB) + " MB.";
    switch (AdviseDummyFile(reading.freeBytes).reason) {
        case DummyFileAdvice::Reason::Fill:
            return std::nullopt;
        case DummyFileAdvice::Reason::LessThanFourGB:
            return "Nothing to fill: with less than 4 GB free the engine sees all of it already, and a dummy file "
                   "would only take room away.";
        case DummyFileAdvice::Reason::EngineSeesEnough:
            break;
    }
    return "Nothing to fill: temporary files up to " + size +
           " are as much as a dummy file gives the engine (a little under 4 GB).";
}

// The fill that the check's figure calls for, where the report advises one, then the check again.
int Fix(const Request& request, const Drive& drive) {
    const Thresholds thresholds{request.warningMB, request.criticalMB};
    const Reading before = ReadDrive(drive);
    const Status status = StatusOf(before, thresholds);
    if (status != Status::Unknown) {
        const std::optional<std::string> why = WhyNoFill(before, status, thresholds);
        if (!why) {
            FillDrive(drive, AdviseDummyFile(before.freeBytes).megabytes);
            return Check(request, drive);
        }
        PrintLine(*why);
    }
    PrintLine(CheckLine(drive.shown, before, thresholds));
    return static_cast<int>(status);
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
    plat::UseStandardStreams();
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const Parsed parsed = ParseArguments(arguments);
    if (!parsed.request) {
        plat::WriteStandard(plat::StandardStream::Error, "korrimel: " + parsed.refusal + "\n" + kUsage);
        return kUnknown;
    }
    const Request& request = *parsed.request;
    if (request.action == Action::Help) return Printed(HelpText(kDriveForms, kManual));
    if (request.action == Action::Version) return Printed("korrimel " KORRIMEL_VERSION "\n");

    // A fill stops after its chunk when the system asks the program to end (Ctrl+C, SIGTERM), and a write past a
    // file-size limit fails instead of ending it. The check has nothing to stop: Ctrl+C ends it as it ends any program.
    if (request.action != Action::Check) plat::PrepareProcess();
    plat::BindDiskQueries();
    if (request.boundSeconds) plat::SetBaseDriveBound(std::chrono::seconds(*request.boundSeconds));

    const NamedDrive named = DriveNamed(request.drive);
    if (!named.drive) {
        if (request.action == Action::Fill) {
            plat::WriteStandard(plat::StandardStream::Error, "korrimel: " + named.why + "\n");
        } else {
            PrintLine(UnknownLine(named.why));
        }
        return kUnknown;
    }
    switch (request.action) {
        case Action::Check:
            return Check(request, *named.drive);
        case Action::Fix:
            return Fix(request, *named.drive);
        case Action::Fill:
            break;
        default:
            return kUnknown;
    }
    switch (FillDrive(*named.drive, request.fillMB)) {
        case FillEnd::Finished:
            return 0;
        case FillEnd::Stopped:
            return 1;
        case FillEnd::Failed:
            break;
    }
    return 2;
}

}  // namespace cli
