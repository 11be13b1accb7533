// The report as the pane shows it, line for line, for the paths a drive's figures can take.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/free_space_report.h"
#include "fake_disk.h"
#include "lines_pane.h"
#include "user_locale.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kRule = "------------";

class Report : public ::testing::Test {
protected:
    void SetUp() override {
        SetLocale("C");
        pane_.lines = {"Hi,", "", "old help text"};
    }
    void TearDown() override { RestoreUserLocale(); }

    static void SetLocale(const char* name) { SetUserLocale(name); }

    Lines Run(uint64_t exFree, int64_t clusterFigure) {
        auto& a = FakeDisk::Answers();
        FakeDisk::SetFreeBytes(exFree);
        a.sectorsPerCluster = 1;
        a.bytesPerSector = 1;
        a.freeClusters = static_cast<uint32_t>(clusterFigure);
        ReportFreeSpace('d', pane_);
        return pane_.lines;
    }

    static Lines Advice(int n) {
        return {"",
                "IF THIS IS NOT ENOUGH THEN READ ON ...",
                "",
                "TO REACH THE NEXT LOWER 4 GB LIMITS, FILL THE DUMMY FILE",
                "OR CREATE ANOTHER FILE ON THE SELECTED DRIVE.",
                "SUGGESTED FILESIZE [MB] = " + std::to_string(n),
                ""};
    }

    FakeDisk disk_;
    LinesPane pane_;
};

// Catches any change in wording, spacing or order of the full report, and old lines left behind.
TEST_F(Report, WorkedExampleLineForLine) {
    Lines expected = {kRule,
                      "GetDiskFreeSpace:         705032704 Bytes",
                      "GetDiskFreeSpaceEx:      5000000000 Bytes",
                      kRule,
                      "Free disk space:",
                      "4882812.5 KByte",
                      "4768.37158203125 MByte",
                      "4.65661287307739 GByte",
                      kRule,
                      "",
                      "MAXIMUM SIZE FOR BDE-TEMPFILES [MB] = 673"};
    const Lines advice = Advice(673);
    expected.insert(expected.end(), advice.begin(), advice.end());
    EXPECT_EQ(Run(5'000'000'000, 705'032'704), expected);
    EXPECT_EQ(FakeDisk::Answers().lastRoot, "d:\\");
}

// Catches a report that goes on after the 64-bit probe failed, or hides the cluster figure.
TEST_F(Report, FailedExProbeEndsAfterTheErrorLine) {
    FakeDisk::Answers().exOk = false;
    FakeDisk::Answers().clustersOk = false;
    ReportFreeSpace('q', pane_);
    const Lines expected = {kRule,
                            "GetDiskFreeSpace:                -1 Bytes",
                            "GetDiskFreeSpaceEx:              -1 Bytes",
                            kRule,
                            "Free disk space:",
                            "ERROR checking free disk space (possibly a read only drive?)"};
    EXPECT_EQ(pane_.lines, expected);
}

// Catches a failed cluster probe stopping the report: only the 64-bit figure decides.
TEST_F(Report, FailedClusterProbeShowsMinusOneAndGoesOn) {
    FakeDisk::SetFreeBytes(10'737'418'240);
    FakeDisk::Answers().clustersOk = false;
    ReportFreeSpace('c', pane_);
    ASSERT_EQ(pane_.lines.size(), 18u);
    EXPECT_EQ(pane_.lines[1], "GetDiskFreeSpace:                -1 Bytes");
    EXPECT_EQ(pane_.lines[5], "10485760 KByte");
    EXPECT_EQ(pane_.lines[6], "10240 MByte");
    EXPECT_EQ(pane_.lines[7], "10 GByte");
    EXPECT_EQ(pane_.lines[16], "SUGGESTED FILESIZE [MB] = 2049");
}

// Catches the advice printed above the 4000 MB limit.
TEST_F(Report, NoAdviceAbove4000MB) {
    const Lines lines = Run(8'489'271'296, 8'489'271'296 % 4'294'967'296);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines.back(), "MAXIMUM SIZE FOR BDE-TEMPFILES [MB] = 4001");
    EXPECT_EQ(Run(8'488'222'720, 0).size(), 18u);
}

// Catches the advice on a drive with less than 4 GB free, where a fill of the maximum would fill it up.
TEST_F(Report, EmptyDriveGetsNoAdvice) {
    const Lines lines = Run(0, 0);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[1], "GetDiskFreeSpace:                 0 Bytes");
    EXPECT_EQ((Lines{lines[5], lines[6], lines[7]}), (Lines{"0 KByte", "0 MByte", "0 GByte"}));
    EXPECT_EQ(lines.back(), "MAXIMUM SIZE FOR BDE-TEMPFILES [MB] = 1");
}

// Catches numbers wider than the field being cut instead of pushing " Bytes" to the right.
TEST_F(Report, FiguresWiderThanTheFieldStayWhole) {
    const Lines lines = Run(9'000'000'000'000'000'000u, 0);
    EXPECT_EQ(lines[2], "GetDiskFreeSpaceEx: 9000000000000000000 Bytes");
    EXPECT_EQ(lines[5], "8.7890625E15 KByte");
    EXPECT_EQ(lines[6], "8583068847656.25 MByte");
}

// A drive as the engine meets it: its true free space and the size of its clusters.
struct EngineCase {
    const char* name;
    uint64_t freeBytes;
    uint32_t clusterBytes;
    friend std::ostream& operator<<(std::ostream& os, const EngineCase& c) { return os << c.name; }
};

constexpr uint64_t kMB = 1'048'576;
constexpr uint64_t kGB = 1024 * kMB;
constexpr uint64_t kTB = 1024 * kGB;

constexpr EngineCase kEngineCases[] = {
    {"Empty", 0, 4096},
    {"Of700MB", 700 * kMB, 4096},
    {"Of3095MB", 3'245'342'720, 4096},
    {"JustBelow4GB", 4 * kGB - 4096, 4096},
    {"HalfMBBelow4GB", 4 * kGB - kMB / 2, 4096},
    {"On4GB", 4 * kGB, 4096},
    {"JustAbove4GB", 4 * kGB + 4096, 4096},
    {"Of4GBAnd700MB", 4 * kGB + 700 * kMB, 4096},
    {"JustBelow8GB", 8 * kGB - 32768, 32768},
    {"Of8GBLess96MB", 8 * kGB - 96 * kMB, 4096},
    {"On8GB", 8 * kGB, 32768},
    {"JustAbove8GB", 8 * kGB + 32768, 32768},
    {"Of8GBAnd300MB", 8 * kGB + 300 * kMB, 4096},
    {"Of12GBLess256KB", 12 * kGB - 256 * 1024, 4096},
    {"JustBelow12GB", 12 * kGB - 4096, 4096},
    {"On12GB", 12 * kGB, 4096},
    {"JustAbove12GB", 12 * kGB + 4096, 4096},
    {"Of12GBAnd3999MB", 12 * kGB + 3999 * kMB, 4096},
    {"JustBelow16GB", 16 * kGB - 4096, 4096},
    {"On16GB", 16 * kGB, 4096},
    {"JustAbove16GB", 16 * kGB + 4096, 4096},
    {"Of3TBAnd2000MB", 3 * kTB + 2000 * kMB, 4096},
    {"Of20TBAnd123MB", 20 * kTB + 123 * kMB, 8192},
};

class AdviceForTheEngine : public ::testing::TestWithParam<EngineCase> {
protected:
    void SetUp() override { SetUserLocale("C"); }
    void TearDown() override { RestoreUserLocale(); }

    // The drive as both of the system's queries tell it: whole clusters of 512-byte sectors.
    static void SetDrive(uint64_t freeBytes, uint32_t clusterBytes) {
        auto& a = FakeDisk::Answers();
        a.totalFree = a.availableToCaller = freeBytes;
        a.totalBytes = freeBytes + kGB;
        a.bytesPerSector = 512;
        a.sectorsPerCluster = clusterBytes / 512;
        a.freeClusters = static_cast<uint32_t>(freeBytes / clusterBytes);
    }

    // What the engine takes for the free space: free clusters x sectors x bytes, in 32 bits.
    static uint64_t EngineFreeBytes() {
        const auto& a = FakeDisk::Answers();
        const uint32_t wrapped = a.freeClusters * a.sectorsPerCluster * a.bytesPerSector;
        return wrapped;
    }

    // The MB of dummy file the report advises, read back from its lines; 0 when it advises none.
    static uint64_t AdvisedFillMB() {
        LinesPane pane;
        ReportFreeSpace('d', pane);
        const std::string label = "SUGGESTED FILESIZE [MB] = ";
        for (const std::string& line : pane.lines)
            if (line.starts_with(label)) return std::stoull(line.substr(label.size()));
        return 0;
    }

    FakeDisk disk_;
};

// Catches advice that leaves the engine short of room where more than 4 GB are free, advice to fill a drive with
// less than 4 GB free (the engine sees all of it there, and the fill would take all of it and one MB more), and
// advice that goes on asking for fills after it has been followed.
TEST_P(AdviceForTheEngine, FillingTheAdvisedSizeLetsTheEngineCreate4000MB) {
    const EngineCase& drive = GetParam();
    ASSERT_EQ(drive.freeBytes % drive.clusterBytes, 0u) << "free space comes in whole clusters";
    ASSERT_LE(drive.freeBytes / drive.clusterBytes, uint64_t{UINT32_MAX}) << "more clusters than a volume has";
    SetDrive(drive.freeBytes, drive.clusterBytes);
    const uint64_t fillMB = AdvisedFillMB();
    ASSERT_LE(fillMB * kMB, drive.freeBytes) << "the advised fill is more than the free space";

    // The filler writes whole MB, so the drive loses exactly as many clusters.
    const uint64_t freeAfter = drive.freeBytes - fillMB * kMB;
    SetDrive(freeAfter, drive.clusterBytes);
    if (drive.freeBytes >= 4 * kGB) {
        EXPECT_GE(EngineFreeBytes(), 4000 * kMB)
            << "after a fill of " << fillMB << " MB the engine sees " << EngineFreeBytes() << " bytes";
    } else {
        EXPECT_EQ(fillMB, 0u) << "a fill advised on a drive with less than 4 GB free";
        EXPECT_EQ(EngineFreeBytes(), drive.freeBytes);
    }
    EXPECT_EQ(AdvisedFillMB(), 0u) << "a second fill advised after the first, with " << freeAfter << " bytes free";
}

INSTANTIATE_TEST_SUITE_P(Table, AdviceForTheEngine, ::testing::ValuesIn(kEngineCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct LocaleCase {
    const char* name;
    const char* locale;
    const char* kbyteLine;
    const char* gbyteLine;
    // Names the case in test listings instead of dumping its bytes.
    friend std::ostream& operator<<(std::ostream& os, const LocaleCase& c) { return os << c.name; }
};

constexpr LocaleCase kLocaleCases[] = {
    {"CLocale", "C", "12695312.5 KByte", "12.1071934700012 GByte"},
    {"German", "de_DE.UTF-8", "12695312,5 KByte", "12,1071934700012 GByte"},
    {"French", "fr_FR.UTF-8", "12695312,5 KByte", "12,1071934700012 GByte"},
    {"Swiss German", "de_CH.UTF-8", "12695312.5 KByte", "12.1071934700012 GByte"},
    {"British", "en_GB.UTF-8", "12695312.5 KByte", "12.1071934700012 GByte"},
};

class ReportLocale : public Report, public ::testing::WithParamInterface<LocaleCase> {};

// Catches the separator taken from the process's locale or hard-wired, instead of the user's setting.
TEST_P(ReportLocale, UsesTheUsersDecimalSeparator) {
    SetLocale(GetParam().locale);
    const Lines lines = Run(13'000'000'000, 0);
    EXPECT_EQ(lines[5], GetParam().kbyteLine);
    EXPECT_EQ(lines[7], GetParam().gbyteLine);
}

INSTANTIATE_TEST_SUITE_P(Table, ReportLocale, ::testing::ValuesIn(kLocaleCases), [](const auto& info) {
    std::string name = info.param.name;
    std::erase(name, ' ');
    return name;
});

}  // namespace
