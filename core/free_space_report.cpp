// The free-space report: both probe figures, the true free space in three units and the advice.
#include "core/free_space_report.h"

#include <charconv>

#include "core/dummy_file_advice.h"
#include "core/float_text.h"
#include "core/free_space_probes.h"
#include "core/temp_file_size.h"
#include "platform/disk_queries.h"
#include "platform/locale_info.h"

namespace {

const std::string kSeparator = "------------";

// Right-aligned in 15 columns so that both figures end in the same column; longer numbers stay whole.
std::string DecimalField(int64_t value) {
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string digits(buffer, end);
    if (digits.size() < 15) digits.insert(0, 15 - digits.size(), ' ');
    return digits;
}

}  // namespace

void ReportFreeSpace(char driveLetter, OutputPane& pane) {
    pane.Clear();
    const std::string root = RootPath(driveLetter);
    pane.Add(kSeparator);
    int64_t byClusters = ProbeFailed, freeBytes = ProbeFailed;
    {
        // Where one answer of the system's gives both figures, the drive is asked once.
        const plat::OneAnswerPerDrive once;
        byClusters = FreeBytesByClusters(root);
        pane.Add("GetDiskFreeSpace:   " + DecimalField(byClusters) + " Bytes");
        freeBytes = FreeBytesEx(root);
    }
    pane.Add("GetDiskFreeSpaceEx: " + DecimalField(freeBytes) + " Bytes");
    pane.Add(kSeparator);
    pane.Add("Free disk space:");
    if (freeBytes < 0) {
        pane.Add("ERROR checking free disk space (possibly a read only drive?)");
        return;
    }
    const std::string separator = plat::DecimalSeparator();
    pane.Add(FloatText(freeBytes, 10, separator) + " KByte");
    pane.Add(FloatText(freeBytes, 20, separator) + " MByte");
    pane.Add(FloatText(freeBytes, 30, separator) + " GByte");
    pane.Add(kSeparator);

    const int32_t suggested = SuggestedFileSizeMB(freeBytes);
    pane.Add("");
    pane.Add("MAXIMUM SIZE FOR BDE-TEMPFILES [MB] = " + std::to_string(suggested));
    const DummyFileAdvice advice = AdviseDummyFile(freeBytes);
    if (advice.reason != DummyFileAdvice::Reason::Fill) return;
    pane.Add("");
    pane.Add("IF THIS IS NOT ENOUGH THEN READ ON ...");
    pane.Add("");
    pane.Add("TO REACH THE NEXT LOWER 4 GB LIMITS, FILL THE DUMMY FILE");
    pane.Add("OR CREATE ANOTHER FILE ON THE SELECTED DRIVE.");
    pane.Add("SUGGESTED FILESIZE [MB] = " + std::to_string(advice.megabytes));
    pane.Add("");
}
