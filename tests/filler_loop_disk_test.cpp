// The filler on a disk that takes writes into the page cache and fails them only on their way to the device.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "filler_fixture.h"
#include "loop_disk.h"

namespace {

using namespace filler_test;

class LateDisk : public Filler {
protected:
    void TearDown() override {
        disk_.reset();
        Filler::TearDown();
    }
    // Mounts a disk whose image has `room` bytes; false where that cannot be done.
    bool Mount(uint64_t room) {
        disk_.emplace(dir_ / "disk", room);
        file_ = (disk_->Folder() / "X.BIN").string();
        return disk_->Ready();
    }

    std::optional<LoopDisk> disk_;
};

// Catches "... finished" shown while the chunks are still only in the page cache: right after the fill, the
// device holds every chunk. (A window frozen during a long wait for the device is FillerCalls.WindowHasItsEventPass-
// DuringALongWait's: a wait on this disk is over before the window is due a pass.)
TEST_F(LateDisk, FinishedMeansTheDeviceHoldsEveryChunk) {
    if (!Mount(48 * kChunk)) GTEST_SKIP() << "no loop-device disk here (needs root): " << disk_->Why();
    const uint64_t before = disk_->BytesOnDevice();
    EXPECT_EQ(Fill(file_, 16), (Lines{"Filling Dummy-File...", "10 MB ...", "... finished"}));
    EXPECT_GE(disk_->BytesOnDevice() - before, 16 * kChunk);
}

// Catches a write error that the device reports only after write() returned (storage running out of room
// behind the filesystem's back) being shown as "... finished".
TEST_F(LateDisk, WriteErrorOnTheWayToTheDeviceIsAnError) {
    if (!Mount(4 * kChunk)) GTEST_SKIP() << "no loop-device disk here (needs root): " << disk_->Why();
    const Lines lines = Fill(file_, 16);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "... ERROR");
    EXPECT_EQ(lines.front(), "Filling Dummy-File...");
}

}  // namespace
