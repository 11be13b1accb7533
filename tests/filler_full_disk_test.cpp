// The filler when a write fails in the middle of a chunk: past a file-size limit (ulimit -f), and on a real, small
// filesystem that fills up.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "filler_fixture.h"
#include "platform/process.h"
#include "loop_disk.h"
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

// A real filesystem of each kind the fill writes to directly, on a loop device (mkfs.xfs makes nothing smaller than
// 300 MB); the image lies sparse in memory.
struct RealDiskCase {
    const char* type;
    uint64_t size;
};
constexpr RealDiskCase kRealDisks[] = {{"ext4", 64 * kChunk}, {"xfs", 320 * kChunk}, {"btrfs", 256 * kChunk}};

void PrintTo(const RealDiskCase& c, std::ostream* os) { *os << c.type; }

class RealFullDisk : public Filler, public ::testing::WithParamInterface<RealDiskCase> {
protected:
    void TearDown() override {
        disk_.reset();
        Filler::TearDown();
    }
    // What a user may still write on the disk, once the filesystem has counted everything written so far.
    uint64_t FreeNow() const {
        ::sync();
        struct statvfs st {};
        return ::statvfs(disk_->Folder().c_str(), &st) == 0 ? uint64_t{st.f_bavail} * st.f_frsize : 0;
    }
    std::optional<LoopDisk> disk_;
};

// Catches a disk left with room that the fill could have taken: a direct write of a chunk that does not fit is
// turned down whole, and the part of it that fits must still go in.
TEST_P(RealFullDisk, FillTakesThePartOfTheLastChunkThatFits) {
    disk_.emplace(dir_ / "disk", GetParam().size, GetParam().type, GetParam().size);
    if (!disk_->Ready()) GTEST_SKIP() << "no " << GetParam().type << " disk here: " << disk_->Why();
    file_ = (disk_->Folder() / "X.BIN").string();
    // Another file takes all but 10 chunks and 300 KB.
    const uint64_t left = 10 * kChunk + 300 * 1024;
    const std::string other = (disk_->Folder() / "other").string();
    const int fd = ::open(other.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::posix_fallocate(fd, 0, static_cast<off_t>(FreeNow() - left)), 0);
    ::close(fd);
    const uint64_t before = FreeNow();
    EXPECT_EQ(Fill(file_, 20).back(), "... ERROR");
    EXPECT_GT(fs::file_size(file_), 10 * kChunk);
    // xfs keeps a few blocks for itself; ext4 and btrfs give the last one.
    EXPECT_LT(FreeNow(), 64 * 1024u) << "of " << before << " bytes free before the fill";
}

INSTANTIATE_TEST_SUITE_P(Table, RealFullDisk, ::testing::ValuesIn(kRealDisks),
                         [](const auto& info) { return std::string(info.param.type); });

struct CountedAt {
    const char* name;
    uint64_t existing;  // bytes X.BIN holds before the fill: an end off a page takes the page cache
};
constexpr CountedAt kCountedAt[] = {{"Direct", 0}, {"ThroughTheCache", 1000}};

class FreeSpaceAfterTheFill : public Filler, public ::testing::WithParamInterface<CountedAt> {
protected:
    void TearDown() override {
        disk_.reset();
        Filler::TearDown();
    }
    std::optional<LoopDisk> disk_;
};

// Catches a report right after "... finished" that shows another figure than the drive settles on: btrfs counts
// what it frees and takes at its commits (every 30 s by default; here it is mounted to wait 10 minutes), so without
// one of its own a report right after the fill may show the free space from before it, and advise the same fill
// again. As a user does it: an earlier X.BIN deleted, then the fill again, a few times over.
TEST_P(FreeSpaceAfterTheFill, ReportRightAfterTheFillSeesWhatTheDriveSettlesOn) {
    disk_.emplace(dir_ / "disk", 512 * kChunk, "btrfs", 512 * kChunk, "commit=600");
    if (!disk_->Ready()) GTEST_SKIP() << "no btrfs disk here: " << disk_->Why();
    file_ = (disk_->Folder() / "X.BIN").string();
    const auto freeNow = [this] {
        struct statvfs st {};
        return ::statvfs(disk_->Folder().c_str(), &st) == 0 ? uint64_t{st.f_bavail} * st.f_frsize : 0;
    };
    for (int round = 1; round <= 4; ++round) {
        std::ofstream(file_, std::ios::binary) << std::string(GetParam().existing, 'k');
        pane_.Clear();
        EXPECT_EQ(Fill(file_, 100).back(), "... finished");
        const uint64_t reported = freeNow();
        ::sync();
        // To the megabyte: the filesystem's own bookkeeping moves a few blocks at a commit.
        EXPECT_NEAR(static_cast<double>(reported), static_cast<double>(freeNow()), static_cast<double>(kChunk))
            << "round " << round;
        fs::remove(file_);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FreeSpaceAfterTheFill, ::testing::ValuesIn(kCountedAt),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
