// Drive letters from a mount table, and the decimal separator from a locale name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/drive_map_posix.h"
#include "platform/locale_posix.h"

namespace {

// A desktop's mount table: pseudo filesystems, snap images, system tmpfs and user mounts, out of order.
constexpr const char* kMountInfo =
    "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
    "23 28 0:22 / /sys rw,relatime shared:7 - sysfs sysfs rw\n"
    "24 28 0:6 / /dev rw,relatime - devtmpfs udev rw,size=123k\n"
    "25 24 0:24 / /dev/shm rw,relatime - tmpfs tmpfs rw\n"
    "27 24 0:25 / /dev/pts rw,relatime - devpts devpts rw,mode=600\n"
    "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n"
    "30 28 0:26 / /run rw,nosuid - tmpfs tmpfs rw,mode=755\n"
    "31 30 0:27 / /run/user/1000 rw - tmpfs tmpfs rw\n"
    "32 23 0:29 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
    "33 28 7:1 / /snap/core/123 ro shared:9 - squashfs /dev/loop1 ro\n"
    "34 28 254:2 / /home rw,relatime shared:2 - ext4 /dev/vda2 rw\n"
    "35 28 0:40 / /tmp rw - tmpfs tmpfs rw,size=1g\n"
    "36 28 0:41 / /mnt/share rw - nfs4 server:/export rw\n"
    "37 28 0:42 / /media/usb\\040stick rw - vfat /dev/sdb1 rw\n"
    "38 34 0:43 / /home/me/cloud rw - fuse.rclone remote: rw\n"
    "39 28 0:44 / /boot/efi rw - vfat /dev/vda15 rw\n"
    "40 31 0:45 / /run/user/1000/doc rw - fuse.portal portal rw\n"
    "41 23 0:46 / /sys/kernel/debug rw - debugfs debugfs rw\n"
    "42 28 0:47 / /proc/sys/fs/binfmt_misc rw - binfmt_misc binfmt_misc rw\n";

std::string Letters(const std::vector<plat::DriveEntry>& drives) {
    std::string out;
    for (const auto& d : drives) out += std::string(1, d.letter) + "=" + d.location + " ";
    return out;
}

// Catches pseudo filesystems or package images taking letters, and letters given in table order.
TEST(DriveMap, UserFilesystemsGetLettersByMountPoint) {
    const auto drives = plat::DriveMapFromMountInfo(kMountInfo);
    EXPECT_EQ(Letters(drives), "c=/ d=/boot/efi e=/home f=/home/me/cloud g=/media/usb stick h=/mnt/share i=/tmp ");
    EXPECT_EQ(drives[0].fileSystem, "ext4");
    EXPECT_EQ(drives[6].fileSystem, "tmpfs");
}

// Catches a hidden mount keeping its letter and the filter not being asked.
TEST(DriveMap, LaterMountOverTheSamePointWinsAndFilterApplies) {
    const std::string table = std::string(kMountInfo) + "50 28 0:60 / /tmp rw - ext4 /dev/vdc rw\n";
    auto drives = plat::DriveMapFromMountInfo(table);
    EXPECT_EQ(drives.back().location, "/tmp");
    EXPECT_EQ(drives.back().fileSystem, "ext4");
    drives = plat::DriveMapFromMountInfo(table, [](const std::string& p) { return p != "/home"; });
    EXPECT_EQ(Letters(drives), "c=/ d=/boot/efi e=/home/me/cloud f=/media/usb stick g=/mnt/share h=/tmp ");
}

// Catches more than z: being handed out.
TEST(DriveMap, StopsAtZ) {
    std::string table = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
    for (int i = 0; i < 30; ++i) table += "2 1 8:2 / /m" + std::to_string(100 + i) + " rw - ext4 /dev/sdx rw\n";
    const auto drives = plat::DriveMapFromMountInfo(table);
    ASSERT_EQ(drives.size(), 24u);
    EXPECT_EQ(drives.back().letter, 'z');
    EXPECT_EQ(drives.back().location, "/m122");
}

struct PathCase {
    const char* path;
    char drive;
};

constexpr PathCase kPathCases[] = {
    {"/", 'c'},         {"/etc", 'c'},
    {"/home", 'e'},     {"/home/me/work", 'e'},
    {"/homework", 'c'}, {"/home/me/cloud/x", 'f'},
    {"/tmp", 'i'},      {"/proc/self", 'c'},
};

// Catches a prefix match that is not on a path component, or not the longest one.
TEST(DriveMap, CurrentDriveIsTheLongestMountPrefix) {
    const auto drives = plat::DriveMapFromMountInfo(kMountInfo);
    for (const auto& c : kPathCases) EXPECT_EQ(plat::DriveOfPath(drives, c.path), c.drive) << c.path;
}

// Catches backslashes kept, upper-case letters refused, and a missing letter resolving anywhere.
TEST(DriveMap, DriveNamesResolveThroughTheMap) {
    const auto drives = plat::DriveMapFromMountInfo(kMountInfo);
    EXPECT_EQ(plat::ResolveDriveName("c:\\X.BIN", drives), "/X.BIN");
    EXPECT_EQ(plat::ResolveDriveName("E:\\", drives), "/home/");
    EXPECT_EQ(plat::ResolveDriveName("e:\\sub\\X.BIN", drives), "/home/sub/X.BIN");
    EXPECT_EQ(plat::ResolveDriveName("q:\\X.BIN", drives), std::nullopt);
    EXPECT_EQ(plat::ResolveDriveName("/tmp/X.BIN", drives), "/tmp/X.BIN");
}

struct SeparatorCase {
    const char* locale;
    const char* separator;
};

constexpr SeparatorCase kSeparators[] = {
    {"C", "."},           {"POSIX", "."},       {"C.UTF-8", "."},     {"en_US.UTF-8", "."},
    {"de_DE.UTF-8", ","}, {"de_DE", ","},       {"de_AT@euro", ","},  {"fr_FR.UTF-8", ","},
    {"de_CH.UTF-8", "."}, {"pt_BR.UTF-8", ","}, {"ja_JP.UTF-8", "."}, {"ru_RU.UTF-8", ","},
};

// Catches a locale that is named but not generated here falling back to the full stop.
TEST(Locale, DecimalSeparatorOfLocaleNames) {
    for (const auto& c : kSeparators) EXPECT_EQ(plat::DecimalSeparatorOfLocale(c.locale), c.separator) << c.locale;
}

// Catches LANG overriding LC_NUMERIC, or LC_NUMERIC overriding LC_ALL.
TEST(Locale, EnvironmentPrecedence) {
    ::unsetenv("LC_ALL");
    ::setenv("LC_NUMERIC", "de_DE.UTF-8", 1);
    ::setenv("LANG", "en_US.UTF-8", 1);
    EXPECT_EQ(plat::NumericLocaleName(), "de_DE.UTF-8");
    ::setenv("LC_ALL", "en_GB.UTF-8", 1);
    EXPECT_EQ(plat::NumericLocaleName(), "en_GB.UTF-8");
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_NUMERIC");
    EXPECT_EQ(plat::NumericLocaleName(), "en_US.UTF-8");
}

}  // namespace
