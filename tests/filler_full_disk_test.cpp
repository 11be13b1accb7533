// The filler on a real, small filesystem that fills up in the middle of a chunk.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "filler_fixture.h"
#include "small_tmpfs.h"

namespace {

using namespace filler_test;

// 20.5 MB: the 21st chunk can only be written in part.
constexpr uint64_t kFsBytes = 20 * kChunk + kChunk / 2;

class FullDisk : public Filler {
protected:
    void SetUp() override {
        Filler::SetUp();
        disk_.emplace(dir_ / "disk", kFsBytes);
        if (!disk_->Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << disk_->Why();
    }
    void TearDown() override {
        disk_.reset();
        Filler::TearDown();
    }

    std::optional<SmallTmpfs> disk_;
};

// Catches a full disk reported as success, a lost partial chunk, and a filler that cannot go on after it.
TEST_F(FullDisk, ErrorAfterTheProgressSoFarAndTheFileHoldsAllThatFitted) {
    const std::string file = (disk_->Path() / "X.BIN").string();
    const uint64_t freeBefore = disk_->FreeBytes();
    ASSERT_GT(freeBefore, 20 * kChunk);
    EXPECT_EQ(Fill(file, 25), (Lines{"Filling Dummy-File...", "10 MB ...", "20 MB ...", "... ERROR"}));
    EXPECT_EQ(fs::file_size(file), freeBefore);
    EXPECT_EQ(disk_->FreeBytes(), 0u);

    // Once space is made, a new fill on the same file works again.
    fs::resize_file(file, 10 * kChunk);
    pane_.Clear();
    EXPECT_EQ(Fill(file, 3), (Lines{"Filling Dummy-File...", "... finished"}));
    EXPECT_EQ(fs::file_size(file), 13 * kChunk);
}

}  // namespace
