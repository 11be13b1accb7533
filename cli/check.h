// The check: how large a temporary file the engine accepts on a drive, weighed against two thresholds and told in
// one line of the form that monitoring plugins print.
#pragma once

#include <cstdint>
#include <string>

#include "cli/drive_name.h"

namespace cli {

// The exit statuses of monitoring plugins.
enum class Status { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

// Below these the check says WARNING and CRITICAL, in MB of temporary file.
struct Thresholds {
    int32_t warningMB;
    int32_t criticalMB;
};

// What the check learnt of a drive.
struct Reading {
    bool answered = false;   // otherwise `why` says why there are no figures
    int64_t freeBytes = 0;   // the true free space, from the 64-bit query
    int32_t tempFileMB = 0;  // the report's MAXIMUM SIZE: the figure the engine's temporary files stay below
    std::string why;
};

// Asks the drive's free space, as the report does, within its bound.
Reading ReadDrive(const Drive& drive);

// A temporary-file size from a probe's figure (>= 0), as the report works it out.
Reading ReadingOf(int64_t freeBytes);

Status StatusOf(const Reading& reading, Thresholds thresholds);

// "KORRIMEL WARNING - d: temporary files up to 673 MB (4768 MB free) | tempfile=673MB;1024:;256:;0;4097
// free=4768MB;;;0;", or "KORRIMEL UNKNOWN - " and the reason; without the line's end.
std::string CheckLine(const std::string& shown, const Reading& reading, Thresholds thresholds);

// The line for a drive that could not be asked at all.
std::string UnknownLine(const std::string& why);

}  // namespace cli
