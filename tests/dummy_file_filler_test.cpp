// The filler against real files in a temporary folder: every way a fill can end, and what is on disk then.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/dummy_file_filler.h"
#include "filler_fixture.h"
#include "lines_pane.h"
#include "machine_facts.h"
#include "private_mounts.h"

namespace {

using namespace filler_test;

// Catches a missing file not created, or chunks written for a count of zero or less.
TEST_F(Filler, NoChunksForZeroOrNegativeCountButTheFileIsCreated) {
    for (int32_t count : {0, -1, INT32_MIN}) {
        pane_.Clear();
        fs::remove(file_);
        EXPECT_EQ(Fill(file_, count), (Lines{"Filling Dummy-File...", "... finished"})) << count;
        ASSERT_TRUE(fs::is_regular_file(file_));
        EXPECT_EQ(fs::file_size(file_), 0u);
    }
}

// Catches progress lines at the wrong counts, a lost or extra chunk, and non-zero filler bytes.
TEST_F(Filler, TwentyFiveChunksWithProgressEveryTen) {
    PumpRuns([](int) {});
    EXPECT_EQ(Fill(file_, 25), (Lines{"Filling Dummy-File...", "10 MB ...", "20 MB ...", "... finished"}));
    EXPECT_EQ(chunkPasses_, 25);
    EXPECT_EQ(fs::file_size(file_), 26214400u);
    EXPECT_EQ(Contents(file_), std::string(26214400, '\0'));
}

struct StopCase {
    const char* name;
    int32_t count;
    int stopAfterChunk;
    uintmax_t chunksOnDisk;
    std::vector<const char*> lines;
    // Names the case in test listings instead of dumping its bytes.
    friend std::ostream& operator<<(std::ostream& os, const StopCase& c) { return os << c.name; }
};

const StopCase kStopCases[] = {
    {"AfterThirdChunk", 25, 3, 3, {"Filling Dummy-File...", "... stopped"}},
    {"AtTenthChunkNoProgressLine", 25, 10, 10, {"Filling Dummy-File...", "... stopped"}},
    {"AfterTwentyThird", 25, 23, 23, {"Filling Dummy-File...", "10 MB ...", "20 MB ...", "... stopped"}},
    {"InThePassAfterTheLastChunk", 5, 5, 5, {"Filling Dummy-File...", "... stopped"}},
};

class FillerStop : public Filler, public ::testing::WithParamInterface<StopCase> {};

// Catches a stop checked before the write (a half-taken chunk), or a progress line after STOP.
TEST_P(FillerStop, StopsAfterTheChunkJustWritten) {
    const StopCase& c = GetParam();
    // Counted in chunks: opening the file on a slow drive may give the window a pass before the first chunk.
    PumpRuns([&](int) {
        if (chunkPasses_ == c.stopAfterChunk) FillRunning = false;
    });
    const Lines expected(c.lines.begin(), c.lines.end());
    EXPECT_EQ(Fill(file_, c.count), expected);
    EXPECT_EQ(chunkPasses_, c.stopAfterChunk);
    EXPECT_EQ(fs::file_size(file_), c.chunksOnDisk * kChunk);
}

INSTANTIATE_TEST_SUITE_P(Table, FillerStop, ::testing::ValuesIn(kStopCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Catches a fill that truncates or overwrites what the file already held.
TEST_F(Filler, AppendsAfterExistingContentByteForByte) {
    const std::string original = "existing content\n\x01\x02\x03";
    std::ofstream(file_, std::ios::binary) << original;
    Fill(file_, 5);
    Fill(file_, 5);
    const std::string now = Contents(file_);
    ASSERT_EQ(now.size(), original.size() + 10 * kChunk);
    EXPECT_EQ(now.substr(0, original.size()), original);
    EXPECT_EQ(now.find_first_not_of('\0', original.size()), std::string::npos);
}

// Catches an error reported as success, or a file left behind in a folder that does not exist.
TEST_F(Filler, MissingFolderIsAnError) {
    const std::string name = (dir_ / "no-such-folder" / "X.BIN").string();
    EXPECT_EQ(Fill(name, 3), (Lines{"Filling Dummy-File...", "... ERROR"}));
    EXPECT_FALSE(fs::exists(dir_ / "no-such-folder"));
}

// Catches a drive letter that maps to no drive being written somewhere all the same.
TEST_F(Filler, UnknownDriveLetterIsAnError) {
    UsePrivateMounts();  // where allowed, no mount made elsewhere can take the letter meanwhile
    const auto filled = WhileLetterIsUnused([this](char letter) {
        pane_.Clear();
        return Fill(std::string(1, letter) + ":\\X.BIN", 1);
    });
    ASSERT_TRUE(filled) << "every letter is taken, or the drive list changed at every try";
    EXPECT_EQ(filled->result, (Lines{"Filling Dummy-File...", "... ERROR"})) << filled->letter;
}

// Catches a fill after a failed one being blocked by the earlier failure.
TEST_F(Filler, FillAfterFailedFillWorks) {
    fs::create_directory(file_);
    Fill(file_, 1);
    fs::remove(file_);
    pane_.Clear();
    EXPECT_EQ(Fill(file_, 1), (Lines{"Filling Dummy-File...", "... finished"}));
    EXPECT_EQ(fs::file_size(file_), kChunk);
}

// Catches an exception from a handler in the event pass escaping the filler.
TEST_F(Filler, ErrorInsideTheEventPassBecomesTheErrorLine) {
    PumpRuns([](int) { throw std::runtime_error("handler failed"); });
    EXPECT_EQ(Fill(file_, 3), (Lines{"Filling Dummy-File...", "... ERROR"}));
    // A first chunk slower than the quiet part of its wait meets the error inside that wait: the fill gives the file
    // up to its drive's thread, which finishes that chunk on its own, or, on a busy machine where the chunk had not
    // started yet, writes nothing. No chunk after it is ever written.
    for (int i = 0; i < 500 && fs::file_size(file_) != kChunk; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_LE(fs::file_size(file_), kChunk);
}

// Catches the lines of the fill going anywhere but after what a report in the event pass wrote.
TEST_F(Filler, LinesFollowAReportWrittenDuringTheFill) {
    PumpRuns([this](int pass) {
        if (pass == 4) {
            pane_.Clear();
            pane_.Add("report");
        }
    });
    EXPECT_EQ(Fill(file_, 12), (Lines{"report", "10 MB ...", "... finished"}));
}

// Catches a fill that writes before the chunk has been allocated.
TEST(FillerWithoutBuffer, IsAnError) {
    decltype(FillBuffer)().swap(FillBuffer);
    LinesPane pane;
    FillDummyFile("/nonexistent-dir/X.BIN", 1, pane);
    EXPECT_EQ(pane.lines, (Lines{"Filling Dummy-File...", "... ERROR"}));
    AllocFillBuffer();
    EXPECT_EQ(FillBuffer.size(), 1048576u);
}

}  // namespace
