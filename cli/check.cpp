// The check: the 64-bit probe and the temporary-file size as the report has them, and the plugin's line.
#include "cli/check.h"

#include "core/free_space_probes.h"
#include "core/temp_file_size.h"
#include "platform/drive_questions.h"

namespace cli {
namespace {

const char* Word(Status status) {
    switch (status) {
        case Status::Ok:
            return "OK";
        case Status::Warning:
            return "WARNING";
        case Status::Critical:
            return "CRITICAL";
        case Status::Unknown:
            break;
    }
    return "UNKNOWN";
}

// The most the temporary-file size can be: just below a multiple of 4 GB, where MB round up and GB do not.
constexpr int32_t kLargestTempFileMB = 4097;

}  // namespace

Reading ReadingOf(int64_t freeBytes) {
    Reading reading;
    reading.answered = true;
    reading.freeBytes = freeBytes;
    reading.tempFileMB = SuggestedFileSizeMB(freeBytes);
    return reading;
}

Reading ReadDrive(const Drive& drive) {
    const int64_t freeBytes = FreeBytesEx(RootPath(drive.letter));
    if (freeBytes != ProbeFailed) return ReadingOf(freeBytes);
    Reading reading;
    // Given up on, the question is still out: a share whose server is gone, a disk that does not spin up.
    if (plat::DriveStillAsked(drive.questions))
        reading.why = drive.shown + " " + NoAnswerWithin(drive.questions);
    else
        reading.why =
            drive.shown + " the system could not tell its free space (no such drive, no medium, or no access)";
    return reading;
}

Status StatusOf(const Reading& reading, Thresholds thresholds) {
    if (!reading.answered) return Status::Unknown;
    if (reading.tempFileMB < thresholds.criticalMB) return Status::Critical;
    if (reading.tempFileMB < thresholds.warningMB) return Status::Warning;
    return Status::Ok;
}

std::string CheckLine(const std::string& shown, const Reading& reading, Thresholds thresholds) {
    if (!reading.answered) return UnknownLine(reading.why);
    const std::string size = std::to_string(reading.tempFileMB);
    // Whole MB that are free, rounded down: the engine cannot use a part of one.
    const std::string freeMB = std::to_string(reading.freeBytes >> 20);
    // Thresholds in the plugins' range form: "1024:" is an alert below 1024.
    return std::string("KORRIMEL ") + Word(StatusOf(reading, thresholds)) + " - " + shown + " temporary files up to " +
           size + " MB (" + freeMB + " MB free) | tempfile=" + size + "MB;" + std::to_string(thresholds.warningMB) +
           ":;" + std::to_string(thresholds.criticalMB) + ":;0;" + std::to_string(kLargestTempFileMB) +
           " free=" + freeMB + "MB;;;0;";
}

std::string UnknownLine(const std::string& why) { return "KORRIMEL UNKNOWN - " + why; }

}  // namespace cli
