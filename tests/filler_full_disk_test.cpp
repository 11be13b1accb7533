// The filler on a real, small filesystem that fills up in the middle of a chunk.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/dummy_file_filler.h"
#include "lines_pane.h"
#include "platform/message_pump.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

// 20.5 MB: the 21st chunk can only be written in part.
constexpr uint64_t kFsBytes = 20 * uint64_t{FillChunkSize} + FillChunkSize / 2;

class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/korrimel-tmpfs-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        const std::string options = "size=" + std::to_string(kFsBytes) + ",mode=0700";
        if (::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
        mounted_ = true;
        AllocFillBuffer();
    }
    void TearDown() override {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    uint64_t FreeBytes() const {
        struct statvfs st {};
        return ::statvfs(dir_.c_str(), &st) == 0 ? uint64_t{st.f_bavail} * st.f_frsize : 0;
    }
    Lines Fill(const std::string& name, int32_t count) {
        pane_.Clear();
        FillRunning = true;
        FillDummyFile(name, count, pane_);
        FillRunning = false;
        return pane_.lines;
    }

    fs::path dir_;
    bool mounted_ = false;
    LinesPane pane_;
};

// Catches a full disk reported as success, a lost partial chunk, and a filler that cannot go on after it.
TEST_F(FullDisk, ErrorAfterTheProgressSoFarAndTheFileHoldsAllThatFitted) {
    const std::string file = (dir_ / "X.BIN").string();
    const uint64_t freeBefore = FreeBytes();
    ASSERT_GT(freeBefore, 20 * uint64_t{FillChunkSize});
    EXPECT_EQ(Fill(file, 25), (Lines{"Filling Dummy-File...", "10 MB ...", "20 MB ...", "... ERROR"}));
    EXPECT_EQ(fs::file_size(file), freeBefore);
    EXPECT_EQ(FreeBytes(), 0u);

    // Once space is made, a new fill on the same file works again.
    fs::resize_file(file, 10 * uint64_t{FillChunkSize});
    EXPECT_EQ(Fill(file, 3), (Lines{"Filling Dummy-File...", "... finished"}));
    EXPECT_EQ(fs::file_size(file), 13 * uint64_t{FillChunkSize});
}

}  // namespace
