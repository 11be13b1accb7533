// The filler when a write fails in the middle of a chunk: past a file-size limit (ulimit -f), and on a real, small
// filesystem that fills up.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "filler_fixture.h"
#include "platform/process.h"
#include "small_tmpfs.h"

namespace {

using namespace filler_test;

enum class Wall { FileSizeLimit, SmallDisk };

struct FullCase {
    const char* label;
    Wall wall;
};
constexpr FullCase kFullCases[] = {
    {"FileSizeLimit", Wall::FileSizeLimit},
    {"SmallDisk", Wall::SmallDisk},
};

void PrintTo(const FullCase& c, std::ostream* os) { *os << c.label; }

// The descriptors the process has open now.
int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// Room for 12.5 chunks, the thirteenth only in part: as a limit on file sizes, or as a tmpfs of that size.
class FullDisk : public Filler, public ::testing::WithParamInterface<FullCase> {
protected:
    static constexpr uint64_t kRoom = 12 * kChunk + kChunk / 2;

    void SetUp() override {
        Filler::SetUp();
        if (GetParam().wall == Wall::SmallDisk) {
            disk_.emplace(dir_ / "disk", kRoom);
            if (!disk_->Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << disk_->Why();
            file_ = (disk_->Path() / "X.BIN").string();
        }
    }
    void TearDown() override {
        LiftTheLimit();
        disk_.reset();
        Filler::TearDown();
    }

    // Writes fail from here on once the file holds kRoom bytes. For the limit, the process is prepared as the
    // program's start-up prepares it: a write past the limit must then fail with EFBIG rather than raise SIGXFSZ.
    uint64_t RaiseTheWall() {
        if (GetParam().wall == Wall::SmallDisk) return disk_->FreeBytes();
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_), 0);
        oldHandler_ = ::signal(SIGXFSZ, SIG_DFL);
        plat::PrepareProcess();
        struct rlimit small = saved_;
        small.rlim_cur = kRoom;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        limited_ = true;
        return kRoom;
    }
    void LiftTheLimit() {
        if (!limited_) return;
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, oldHandler_);
        limited_ = false;
    }

    std::optional<SmallTmpfs> disk_;
    struct rlimit saved_ {};
    sighandler_t oldHandler_ = SIG_DFL;
    bool limited_ = false;
};

// Catches a full disk reported as success, a lost partial chunk or chunk before the failure, a file-size limit
// killing the program, a failed fill that leaves its file open (fill after failing fill, the program would run out
// of descriptors), and a filler that cannot go on once there is room again.
TEST_P(FullDisk, ErrorAfterTheProgressSoFarTheFileHoldsAllThatFittedAndIsClosed) {
    const uint64_t room = RaiseTheWall();
    ASSERT_GT(room, 12 * kChunk);
    const int descriptors = OpenDescriptors();
    EXPECT_EQ(Fill(file_, 25), (Lines{"Filling Dummy-File...", "10 MB ...", "... ERROR"}));
    EXPECT_EQ(fs::file_size(file_), room);
    EXPECT_EQ(OpenDescriptors(), descriptors) << "the failed fill left its file open";
    // The next ones fail at their first chunk, and leave nothing open either.
    for (int again = 1; again <= 3; ++again) {
        pane_.Clear();
        EXPECT_EQ(Fill(file_, 25), (Lines{"Filling Dummy-File...", "... ERROR"})) << again;
        EXPECT_EQ(fs::file_size(file_), room) << again;
    }
    EXPECT_EQ(OpenDescriptors(), descriptors) << "failed fills left their files open";
    LiftTheLimit();

    // Once there is room again, a new fill on the same file works.
    fs::resize_file(file_, 4 * kChunk);
    pane_.Clear();
    EXPECT_EQ(Fill(file_, 3), (Lines{"Filling Dummy-File...", "... finished"}));
    EXPECT_EQ(fs::file_size(file_), 7 * kChunk);
}

INSTANTIATE_TEST_SUITE_P(Table, FullDisk, ::testing::ValuesIn(kFullCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
