// The filler against what only POSIX systems can plant: links, FIFOs, immutable files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

#include "filler_fixture.h"

namespace {

using namespace filler_test;

// Sets or clears the immutable attribute, which holds even against root; false where unsupported.
bool SetImmutable(const std::string& name, bool on) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

// Catches a read-only file being written or changed. Root ignores file modes, so there the file is made immutable.
TEST_F(Filler, ReadOnlyFileIsLeftUnchanged) {
    std::ofstream(file_) << "keep";
    fs::permissions(file_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const bool root = ::geteuid() == 0;
    if (root && !SetImmutable(file_, true))
        GTEST_SKIP() << "running as root on a filesystem without the immutable attribute";
    const Lines lines = Fill(file_, 2);
    if (root) SetImmutable(file_, false);
    EXPECT_EQ(lines, (Lines{"Filling Dummy-File...", "... ERROR"}));
    EXPECT_EQ(Contents(file_), "keep");
}

struct PlantedCase {
    const char* name;
    std::function<void(const std::string& at, const fs::path& dir)> plant;
    // Names the case in test listings instead of dumping its bytes.
    friend std::ostream& operator<<(std::ostream& os, const PlantedCase& c) { return os << c.name; }
};

const PlantedCase kPlanted[] = {
    {"LinkToAnotherFile",
     [](const std::string& at, const fs::path& dir) {
         std::ofstream(dir / "victim") << "victim";
         fs::create_symlink(dir / "victim", at);
     }},
    {"HardLinkToAnotherFile",
     [](const std::string& at, const fs::path& dir) {
         std::ofstream(dir / "victim") << "victim";
         fs::create_hard_link(dir / "victim", at);
     }},
    {"DanglingLink", [](const std::string& at, const fs::path& dir) { fs::create_symlink(dir / "nowhere", at); }},
    {"Fifo", [](const std::string& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
    {"Directory", [](const std::string& at, const fs::path&) { fs::create_directory(at); }},
};

class FillerPlanted : public Filler, public ::testing::WithParamInterface<PlantedCase> {};

// Catches a fill that follows a link planted at the name, grows another file through a second name of it,
// hangs on a FIFO, or writes into a non-file.
TEST_P(FillerPlanted, NonRegularFileIsRefusedAndLeftAlone) {
    GetParam().plant(file_, dir_);
    const auto before = fs::symlink_status(file_).type();
    EXPECT_EQ(Fill(file_, 2), (Lines{"Filling Dummy-File...", "... ERROR"}));
    EXPECT_EQ(fs::symlink_status(file_).type(), before);
    if (fs::exists(dir_ / "victim")) {
        const std::string victim = Contents((dir_ / "victim").string());
        EXPECT_TRUE(victim == "victim") << "the other file now holds " << victim.size() << " bytes";
    }
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
}

INSTANTIATE_TEST_SUITE_P(Table, FillerPlanted, ::testing::ValuesIn(kPlanted),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
