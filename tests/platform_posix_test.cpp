// Drive letters from a mount table that changes, each drive's folder, the free-space answers from statvfs,
// and the decimal separator from a locale name.
#include <grp.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/dummy_file_filler.h"
#include "core/free_space_probes.h"
#include "core/free_space_report.h"
#include "filler_fixture.h"
#include "lines_pane.h"
#include "platform/disk_queries.h"
#include "platform/disk_queries_posix.h"
#include "platform/drive_map_posix.h"
#include "platform/drive_questions.h"
#include "platform/files.h"
#include "platform/locale_info_posix.h"
#include "platform/message_pump.h"
#include "private_mounts.h"
#include "tests/swapped_calls.h"

namespace {

namespace fs = std::filesystem;

// A desktop's mount table: pseudo filesystems, snap images, system tmpfs, the EFI partition and user mounts,
// out of order.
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
    "37 28 0:42 / /media/usb\\040stick rw shared:3 master:1 - vfat /dev/sdb1 rw\n"
    "38 34 0:43 / /home/me/cloud rw - fuse.rclone remote: rw\n"
    "39 28 0:44 / /boot/efi rw - vfat /dev/vda15 rw\n"
    "43 28 254:3 / /boot rw - ext4 /dev/vda3 rw\n"
    "44 28 254:4 / /efi rw - vfat /dev/vda4 rw\n"
    "40 31 0:45 / /run/user/1000/doc rw - fuse.portal portal rw\n"
    "41 23 0:46 / /sys/kernel/debug rw - debugfs debugfs rw\n"
    "42 28 0:47 / /proc/sys/fs/binfmt_misc rw - binfmt_misc binfmt_misc rw\n";

constexpr const char* kDesktopLetters = "c=/ d=/home e=/home/me/cloud f=/media/usb stick g=/mnt/share h=/tmp";

// The system as a fixture: a mount table the test may change between calls, the folders the user may
// write ("*": all, as root), the home folder, and names containing "gone" that are no folder. It counts the
// questions that touch a drive's files.
struct FixtureSystem {
    std::string table = kMountInfo;
    std::vector<std::string> writable{"*"};
    std::string home = "/root";
    std::shared_ptr<std::atomic<int>> touches = std::make_shared<std::atomic<int>>(0);

    plat::MountCalls Source() {
        plat::MountCalls source;
        source.mountTable = [this] { return table; };
        source.isDirectory = [touches = touches](const std::string& path) {
            ++*touches;
            return path.find("gone") == std::string::npos;
        };
        source.canCreateFileIn = [this](const std::string& path) {
            ++*touches;
            for (const std::string& w : writable)
                if (w == "*" || w == path) return true;
            return false;
        };
        source.homeFolder = [this] {
            ++*touches;
            return home;
        };
        return source;
    }
};

// A root filesystem and one ext4 mount for each of the space-separated mount points.
std::string TableOf(const std::string& mountPoints) {
    std::string table = "1 0 8:0 / / rw - ext4 /dev/sda rw\n";
    std::istringstream in(mountPoints);
    int n = 1;
    for (std::string point; in >> point; ++n)
        table += std::to_string(n + 1) + " 1 8:" + std::to_string(n) + " / " + point + " rw - ext4 /dev/sd" +
                 std::string(1, static_cast<char>('a' + n)) + " rw\n";
    return table;
}

// "/m100 /m101 ..." for count mount points from /m<first> on.
std::string Points(int first, int count) {
    std::string points;
    for (int i = first; i < first + count; ++i) points += " /m" + std::to_string(i);
    return points;
}

std::string Letters(const std::vector<plat::DriveEntry>& drives) {
    std::string out;
    for (const auto& d : drives) out += (out.empty() ? "" : " ") + std::string(1, d.letter) + "=" + d.location;
    return out;
}

// The listed letter whose location is `location`, or 0.
char LetterAt(const plat::DriveMap& map, const std::string& location) {
    for (const auto& d : map.Drives())
        if (d.location == location) return d.letter;
    return 0;
}

std::optional<std::string> PathOf(plat::DriveMap& map, std::string_view name) {
    const auto resolved = map.Resolve(name);
    return resolved ? std::optional<std::string>(resolved->path) : std::nullopt;
}

// Every letter from c: to z: leads into the folder that the list shows for it once it has been used, or nowhere
// when it is not listed.
void ExpectNamesResolveIntoListedFolders(plat::DriveMap& map) {
    for (char letter = 'c'; letter <= 'z'; ++letter) {
        const std::string name = std::string(1, letter) + ":\\X.BIN";
        const std::optional<std::string> path = PathOf(map, name);
        std::optional<std::string> expected;
        for (const auto& d : map.Drives())
            if (d.letter == letter) expected = (d.location == "/" ? "" : d.location) + "/X.BIN";
        EXPECT_EQ(path, expected) << name;
    }
}

plat::DriveMap MapOver(FixtureSystem& system) {
    plat::DriveMap map(system.Source());
    map.Refresh();
    return map;
}

// Catches the list touching a drive's files (one mount that does not answer then freezes the window), pseudo
// filesystems, package images or the boot partitions taking letters, and letters given in table order.
TEST(DriveMap, UserFilesystemsGetLettersByMountPointFromTheTableAlone) {
    FixtureSystem system;
    plat::DriveMap map = MapOver(system);
    const auto drives = map.Drives();
    EXPECT_EQ(Letters(drives), kDesktopLetters);
    EXPECT_EQ(drives[0].fileSystem, "ext4");
    EXPECT_EQ(drives[5].fileSystem, "tmpfs");
    EXPECT_EQ(*system.touches, 0);
    // Using one drive asks about that drive alone.
    ASSERT_TRUE(map.Resolve("h:\\X.BIN"));
    EXPECT_EQ(*system.touches, 2);
}

// A mount table as the machines of this program's users have them, and the letters it gives: the list, then
// the folders once each letter has been used.
struct TableCase {
    const char* name;
    const char* table;
    const char* home;  // the user's home folder; the user may write nothing else
    const char* listed;
    const char* used;
    friend std::ostream& operator<<(std::ostream& os, const TableCase& c) { return os << c.name; }
};

constexpr TableCase kTables[] = {
    {"ZfsDatasets",
     "1 0 0:20 / / rw - zfs rpool/ROOT/ubuntu_abc rw\n"
     "2 1 0:21 / /home/user rw - zfs rpool/USERDATA/user_abc rw\n"
     "3 1 0:22 / /data rw - zfs tank/data rw\n"
     "4 1 0:23 / /root rw - zfs rpool/USERDATA/root_abc rw\n",
     "/home/user", "c=/ d=/data e=/home/user f=/root", "c=/ d=/data e=/home/user f=/root"},
    {"HomeFolderOnTheZfsRoot",
     "1 0 0:20 / / rw - zfs rpool/ROOT/ubuntu_abc rw\n"
     "3 1 0:22 / /data rw - zfs tank/data rw\n",
     "/home/user", "c=/ d=/data", "c=/home/user d=/data"},
    {"NtfsStickAsUdisksMountsIt",
     "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
     "2 1 0:26 / /run rw - tmpfs tmpfs rw\n"
     "3 2 0:27 / /run/user/1000 rw - tmpfs tmpfs rw\n"
     "4 3 0:28 / /run/user/1000/doc rw - fuse.portal portal rw\n"
     "5 3 0:29 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
     "6 2 8:17 / /run/media/user/BACKUP rw - fuseblk /dev/sdb1 rw\n"
     "7 2 8:33 / /run/media/user/STICK rw - vfat /dev/sdc1 rw\n",
     "/home/user", "c=/ d=/run/media/user/BACKUP e=/run/media/user/STICK",
     "c=/home/user d=/run/media/user/BACKUP e=/run/media/user/STICK"},
    {"EncryptedHome",
     "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
     "2 1 8:1 /home/.ecryptfs/user/.Private /home/user rw - ecryptfs /home/user/.Private rw\n",
     "/home/user", "c=/ d=/home/user", "c=/ d=/home/user"},
    {"SharedFoldersOfAVirtualMachine",
     "1 0 254:1 / / rw - btrfs /dev/vda1 rw\n"
     "2 1 0:30 / /mnt/host rw - virtiofs hostshare rw\n"
     "3 1 0:31 / /media/sf_data rw - vboxsf data rw\n"
     "4 1 0:32 / /mnt/sshfs rw - fuse.sshfs user@server:/srv rw\n",
     "/home/user", "c=/ d=/media/sf_data e=/mnt/host f=/mnt/sshfs",
     "c=/home/user d=/media/sf_data e=/mnt/host f=/mnt/sshfs"},
    {"ChrootAndContainerRootsWithTheirPseudoMounts",
     "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
     "2 1 0:40 / /srv/chroot/proc rw - proc proc rw\n"
     "3 1 0:41 / /srv/chroot/sys rw - sysfs sysfs rw\n"
     "4 3 0:42 / /srv/chroot/sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
     "5 1 0:43 / /srv/chroot/dev rw - tmpfs tmpfs rw\n"
     "6 5 0:44 / /srv/chroot/dev/pts rw - devpts devpts rw\n"
     "7 5 0:45 / /srv/chroot/dev/shm rw - tmpfs tmpfs rw\n"
     "8 1 0:46 / /srv/chroot/run rw - tmpfs tmpfs rw\n"
     "9 8 0:47 / /srv/chroot/run/lock rw - tmpfs tmpfs rw\n"
     "10 1 8:1 /etc/resolv.conf /srv/chroot/etc/resolv.conf rw - ext4 /dev/sda1 rw\n"
     "11 1 8:1 /home /srv/chroot/home rw - ext4 /dev/sda1 rw\n"
     "12 1 0:48 / /srv/chroot/tmp rw - tmpfs tmpfs rw\n"
     "13 1 8:1 /var/lib/docker/containers/1/hosts /etc/hosts rw - ext4 /dev/sda1 rw\n",
     "/home/user", "c=/ d=/srv/chroot/tmp", "c=/home/user d=/srv/chroot/tmp"},
    {"ExclusionsUnderEveryRoot",
     "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
     "2 1 0:40 / /srv/chroot/proc rw - proc proc rw\n"
     "3 1 0:41 / /srv/chroot/boot rw - tmpfs tmpfs rw\n"
     "4 1 0:42 / /srv/chroot/snap rw - tmpfs tmpfs rw\n"
     "5 1 0:43 / /srv/chroot/var/lib/docker rw - tmpfs tmpfs rw\n"
     "6 1 0:44 / /srv/chroot/efi rw - vfat /dev/sdb1 rw\n"
     "7 1 0:45 / /srv/chroot/data rw - tmpfs tmpfs rw\n",
     "/home/user", "c=/ d=/srv/chroot/data", "c=/home/user d=/srv/chroot/data"},
    {"OverlaysOfTheUserButNotOfContainers",
     "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
     "2 1 0:50 / /mnt/work rw - overlay overlay rw,lowerdir=/a,upperdir=/b,workdir=/c\n"
     "3 1 0:51 / /var/lib/docker/overlay2/abc/merged rw - overlay overlay rw\n"
     "4 1 0:52 / /home/user/.local/share/containers/storage/overlay/x/merged rw - overlay overlay rw\n",
     "/home/user", "c=/ d=/mnt/work", "c=/home/user d=/mnt/work"},
    {"BindMountsOfOneFilesystemShareALetter",
     "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
     "2 1 8:2 / /srv/chroot/home rw - ext4 /dev/sda2 rw\n"
     "3 1 8:2 / /home rw - ext4 /dev/sda2 rw\n"
     "4 1 8:2 /user/photos /mnt/photos rw - ext4 /dev/sda2 rw\n"
     "5 1 8:3 /data /srv/data rw - xfs /dev/sda3 rw\n"
     "6 1 8:3 /data /mnt/data rw - xfs /dev/sda3 rw\n"
     "7 1 8:3 /other /mnt/other rw - xfs /dev/sda3 rw\n",
     "/home/user", "c=/ d=/home e=/mnt/data f=/mnt/other", "c=/ d=/home/user e=/mnt/data f=/mnt/other"},
    {"ContainerRuntimesOwnTrees",
     "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
     "2 1 0:50 / /var/lib/docker/overlay2/abc/merged rw - overlay overlay rw\n"
     "3 1 8:1 /var/lib/docker/volumes /var/lib/docker/volumes rw - ext4 /dev/sda1 rw\n"
     "4 1 0:51 / /var/lib/kubelet/pods/p/volumes/secret rw - tmpfs tmpfs rw\n"
     "5 1 0:52 / /run/containerd/io.containerd.runtime.v2.task/k8s.io/x/rootfs rw - overlay overlay rw\n"
     "6 1 0:53 / /var/lib/containers/storage/overlay rw - xfs /dev/sdb1 rw\n"
     "7 1 7:2 / /snap/firefox/123 ro - squashfs /dev/loop2 ro\n"
     "8 1 0:54 / /run/docker/netns/n rw - nsfs nsfs rw\n"
     "9 1 0:55 / /mnt/image rw - erofs /dev/loop3 ro\n",
     "/home/user", "c=/", "c=/home/user"},
};

class DriveTables : public ::testing::TestWithParam<TableCase> {};

// Catches filesystems that hold files getting no letter because their source is no device (ZFS, ecryptfs, a
// virtual machine's shared folders, an NTFS stick under /run/media), pseudo filesystems or a container's own
// mounts getting letters wherever they are mounted, and the folder of a drive worked out wrongly.
TEST_P(DriveTables, LettersByWhatAFilesystemIs) {
    FixtureSystem system;
    system.table = GetParam().table;
    system.home = GetParam().home;
    system.writable = {GetParam().home};
    plat::DriveMap map = MapOver(system);
    EXPECT_EQ(Letters(map.Drives()), GetParam().listed);
    ExpectNamesResolveIntoListedFolders(map);
    EXPECT_EQ(Letters(map.Drives()), GetParam().used);
}

INSTANTIATE_TEST_SUITE_P(Table, DriveTables, ::testing::ValuesIn(kTables),
                         [](const auto& info) { return std::string(info.param.name); });

// Catches a hidden mount keeping its letter, and a mount point that is no folder (a bind-mounted file) leading
// anywhere.
TEST(DriveMap, LaterMountOverTheSamePointWinsAndNonFoldersLeadNowhere) {
    FixtureSystem system;
    system.table +=
        "50 28 0:60 / /tmp rw - ext4 /dev/vdc rw\n"
        "51 28 0:61 / /srv/gone.conf rw - ext4 /dev/vdd rw\n";
    plat::DriveMap map = MapOver(system);
    EXPECT_EQ(Letters(map.Drives()),
              "c=/ d=/home e=/home/me/cloud f=/media/usb stick g=/mnt/share h=/srv/gone.conf i=/tmp");
    EXPECT_EQ(map.Drives()[6].fileSystem, "ext4");
    EXPECT_EQ(map.Resolve("h:\\X.BIN"), std::nullopt);
}

// Catches more than z: being handed out.
TEST(DriveMap, StopsAtZ) {
    FixtureSystem system;
    system.table = TableOf(Points(100, 30));
    const auto drives = MapOver(system).Drives();
    ASSERT_EQ(drives.size(), 24u);
    EXPECT_EQ(drives.back().letter, 'z');
    EXPECT_EQ(drives.back().location, "/m122");
}

// Catches letters used up for good by mounts that went away (a new USB stick then appears nowhere), a letter
// taken from a mount that is there, from one gone less long than another, or from the selected drive, and a mount
// that found no letter before taking the one a stick just plugged in needs.
TEST(DriveMap, WhenLettersRunOutTheMountGoneLongestGivesUpItsLetter) {
    FixtureSystem system;
    system.table = TableOf(Points(100, 24));  // /m123 finds no letter
    plat::DriveMap map(system.Source());
    map.Refresh();
    ASSERT_EQ(LetterAt(map, "/m122"), 'z');
    ASSERT_EQ(LetterAt(map, "/m123"), 0);
    system.table = TableOf(Points(100, 1) + Points(102, 22));  // /m101 (e:) goes first
    map.Refresh();
    system.table = TableOf(Points(100, 1) + Points(102, 1) + Points(104, 20));  // then /m103 (g:)
    map.Refresh();
    map.SetSelected('e');
    system.table += "40 1 0:90 / /media/stick rw - vfat /dev/sdz1 rw\n";
    map.Refresh();
    EXPECT_EQ(LetterAt(map, "/media/stick"), 'g');
    map.SetSelected('d');
    system.table += "41 1 0:91 / /media/stick2 rw - vfat /dev/sdy1 rw\n";
    map.Refresh();
    EXPECT_EQ(LetterAt(map, "/media/stick2"), 'e');
    system.table += "42 1 0:92 / /media/stick3 rw - vfat /dev/sdx1 rw\n";
    map.Refresh();
    EXPECT_EQ(LetterAt(map, "/media/stick3"), 0) << Letters(map.Drives());
    EXPECT_EQ(LetterAt(map, "/m123"), 0);
    EXPECT_EQ(LetterAt(map, "/m100"), 'd');
    EXPECT_EQ(map.Drives().size(), 24u);
}

struct PathCase {
    const char* path;
    char drive;
};

constexpr PathCase kPathCases[] = {
    {"/", 'c'},         {"/etc", 'c'},
    {"/home", 'd'},     {"/home/me/work", 'd'},
    {"/homework", 'c'}, {"/home/me/cloud/x", 'e'},
    {"/tmp", 'h'},      {"/proc/self", 'c'},
    {"/boot/efi", 'c'},
};

// Catches a prefix match that is not on a path component, or not the longest one.
TEST(DriveMap, CurrentDriveIsTheLongestMountPrefix) {
    FixtureSystem system;
    const plat::DriveMap map = MapOver(system);
    for (const auto& c : kPathCases) EXPECT_EQ(map.DriveOfPath(c.path), c.drive) << c.path;
}

// Catches backslashes kept, upper-case letters refused, and a missing letter resolving anywhere.
TEST(DriveMap, DriveNamesResolveThroughTheMap) {
    FixtureSystem system;
    plat::DriveMap map = MapOver(system);
    EXPECT_EQ(PathOf(map, "c:\\X.BIN"), "/X.BIN");
    EXPECT_EQ(PathOf(map, "D:\\"), "/home/");
    EXPECT_EQ(PathOf(map, "d:\\sub\\X.BIN"), "/home/sub/X.BIN");
    EXPECT_EQ(PathOf(map, "q:\\X.BIN"), std::nullopt);
    EXPECT_EQ(PathOf(map, "/tmp/X.BIN"), "/tmp/X.BIN");
}

// Mount points present at each reading, and the letters the map then shows.
struct ChangeCase {
    const char* name;
    std::vector<const char*> mounts;
    std::vector<const char*> letters;
    friend std::ostream& operator<<(std::ostream& os, const ChangeCase& c) { return os << c.name; }
};

const ChangeCase kChanges[] = {
    {"AddedBeforeTheOthers", {"/home /tmp", "/data /home /tmp"}, {"c=/ d=/home e=/tmp", "c=/ d=/home e=/tmp f=/data"}},
    {"AddedAfterTheOthers", {"/home", "/home /zz"}, {"c=/ d=/home", "c=/ d=/home e=/zz"}},
    {"RemovedKeepsItsLetterFromOthers",
     {"/a /b /c", "/a /c", "/a /c /new"},
     {"c=/ d=/a e=/b f=/c", "c=/ d=/a f=/c", "c=/ d=/a f=/c g=/new"}},
    {"ReturnsToItsLetter",
     {"/a /b", "/b", "/0 /b", "/0 /a /b"},
     {"c=/ d=/a e=/b", "c=/ e=/b", "c=/ e=/b f=/0", "c=/ d=/a e=/b f=/0"}},
    {"ArrivingTogetherInPathOrder", {"/m", "/m /z /b"}, {"c=/ d=/m", "c=/ d=/m e=/b f=/z"}},
    {"FirstReadingInPathOrderWhateverTheTable", {"/z /b /m"}, {"c=/ d=/b e=/m f=/z"}},
};

class DriveMapChanges : public ::testing::TestWithParam<ChangeCase> {};

// Catches letters that move when a mount appears or goes (the selected drive then names another disk), a
// vanished letter that still resolves (into the folder beneath it) or is given away, and one that does not
// come back with its mount.
TEST_P(DriveMapChanges, LettersStayWithTheirMountPoints) {
    FixtureSystem system;
    plat::DriveMap map(system.Source());
    for (std::size_t step = 0; step < GetParam().mounts.size(); ++step) {
        system.table = TableOf(GetParam().mounts[step]);
        map.Refresh();
        EXPECT_EQ(Letters(map.Drives()), GetParam().letters[step]) << "reading " << step + 1;
        ExpectNamesResolveIntoListedFolders(map);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DriveMapChanges, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// Catches a medium mounted again on the same mount point keeping the type or the folder of the one before.
TEST(DriveMap, ReturningMountIsLookedAtAnew) {
    FixtureSystem system;
    system.table = TableOf("/media/stick");
    system.writable = {};
    system.home = "/media/stick/me";
    plat::DriveMap map(system.Source());
    map.Refresh();
    EXPECT_EQ(PathOf(map, "d:\\X.BIN"), "/media/stick/me/X.BIN");
    system.table = TableOf("");
    map.Refresh();
    system.table = TableOf("") + "9 1 0:9 / /media/stick rw - vfat /dev/sdz1 rw\n";
    system.writable = {"/media/stick"};
    map.Refresh();
    ASSERT_EQ(Letters(map.Drives()), "c=/ d=/media/stick");
    EXPECT_EQ(map.Drives()[1].fileSystem, "vfat");
    EXPECT_EQ(PathOf(map, "d:\\X.BIN"), "/media/stick/X.BIN");
}

struct FolderCase {
    const char* name;
    std::vector<std::string> writable;
    const char* home;
    const char* letters;
    friend std::ostream& operator<<(std::ostream& os, const FolderCase& c) { return os << c.name; }
};

const FolderCase kFolders[] = {
    {"RootWritesEverywhere", {"*"}, "/root", kDesktopLetters},
    {"HomeOnItsOwnFilesystem",
     {"/tmp", "/home/me/cloud"},
     "/home/me",
     "c=/ d=/home/me e=/home/me/cloud f=/media/usb stick g=/mnt/share h=/tmp"},
    {"HomeOnTheRootFilesystem",
     {"/home", "/tmp"},
     "/srv/me",
     "c=/srv/me d=/home e=/home/me/cloud f=/media/usb stick g=/mnt/share h=/tmp"},
    {"HomeBelowAMountWithoutLetter", {}, "/run/user/1000/me", kDesktopLetters},
    {"HomeThatIsNoFolder", {}, "/srv/gone", kDesktopLetters},
    {"NoHome", {}, "", kDesktopLetters},
};

class DriveFolders : public ::testing::TestWithParam<FolderCase> {};

// Catches a top folder the user cannot write kept (every fill fails), the home folder given to a drive it
// does not lie on, and a dummy file that goes elsewhere than the list shows.
TEST_P(DriveFolders, MountPointOrTheHomeFolderOnIt) {
    FixtureSystem system;
    system.writable = GetParam().writable;
    system.home = GetParam().home;
    plat::DriveMap map = MapOver(system);
    ExpectNamesResolveIntoListedFolders(map);
    EXPECT_EQ(Letters(map.Drives()), GetParam().letters);
}

INSTANTIATE_TEST_SUITE_P(Table, DriveFolders, ::testing::ValuesIn(kFolders),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The free-space answers from statvfs figures ----

struct StatCase {
    const char* name;
    uint64_t fragment, blocks, freeBlocks, availableBlocks;
    uint64_t exBytes;  // both free out-values of the 64-bit query
    int64_t byClusters, exProbe;
    friend std::ostream& operator<<(std::ostream& os, const StatCase& c) { return os << c.name; }
};

constexpr uint64_t kGiB = uint64_t{1} << 30;

constexpr StatCase kStats[] = {
    // 100 GiB ext4 with 5 GiB reserved for root: 5 GiB + 100 MiB left to users.
    {"DefaultExt4WithReservedBlocks", 4096, 26'214'400, 2'647'040, 1'336'320, 5'473'566'720, 1'178'599'424,
     5'473'566'720},
    {"KiBFragments", 1024, 10'000'000, 5'000'000, 5'000'000, 5'120'000'000, 825'032'704, 5'120'000'000},
    // Past INT64_MAX the free space is held there, and the wrapped figure is the held one modulo 4 GB.
    {"NineEiBIsHeld", 4096, 9ull << 48, 9ull << 48, 9ull << 48, INT64_MAX, 4'294'967'295, INT64_MAX},
    // 2^52 blocks of 4 KiB are 2^64 bytes, one more than uint64 holds.
    {"SixteenEiBIsHeld", 4096, 1ull << 52, 1ull << 52, 1ull << 52, INT64_MAX, 4'294'967'295, INT64_MAX},
    {"UnlimitedIsHeld", 4096, UINT64_MAX, UINT64_MAX, UINT64_MAX, INT64_MAX, 4'294'967'295, INT64_MAX},
    {"NothingFree", 4096, 1000, 50, 0, 0, 0, 0},
};

const StatCase* gStat = nullptr;

int FakeStatVfs(const char*, struct statvfs* out) {
    *out = {};
    out->f_frsize = gStat->fragment;
    out->f_bsize = gStat->fragment;
    out->f_blocks = gStat->blocks;
    out->f_bfree = gStat->freeBlocks;
    out->f_bavail = gStat->availableBlocks;
    return 0;
}

class StatAnswers : public ::testing::TestWithParam<StatCase> {
protected:
    void SetUp() override {
        plat::BindDiskQueries();
        stat_->statVfs = &FakeStatVfs;
        gStat = &GetParam();
    }
    SwappedCalls<plat::StatCalls> stat_{plat::Stat()};
};

// Catches the 64-bit figure counting the blocks reserved for root while the cluster query does not, the two
// out-values differing, byte counts that wrap in 64 bits or turn negative in the probe, and a wrapped figure
// taken from the count before it was held.
TEST_P(StatAnswers, BothQueriesCountTheBlocksUsersMayWrite) {
    uint64_t available = 1, total = 1, totalFree = 1;
    ASSERT_NE(plat::Disk().getDiskFreeSpaceExA("c:\\", &available, &total, &totalFree), 0);
    EXPECT_EQ(available, GetParam().exBytes);
    EXPECT_EQ(totalFree, GetParam().exBytes);
    EXPECT_EQ(FreeBytesByClusters("c:\\"), GetParam().byClusters);
    EXPECT_EQ(FreeBytesEx("c:\\"), GetParam().exProbe);
}

INSTANTIATE_TEST_SUITE_P(Table, StatAnswers, ::testing::ValuesIn(kStats),
                         [](const auto& info) { return std::string(info.param.name); });

// Catches a report that asks the drive twice for what one answer gives (the cluster figure and the 64-bit one): a
// share that answers in 6 s would take 12 s a Test. Each report asks anew.
TEST(ReportQuestions, EachReportAsksTheDriveOnce) {
    plat::BindDiskQueries();
    SwappedCalls<plat::StatCalls> stat(plat::Stat());
    static int asked = 0;
    asked = 0;
    gStat = &kStats[0];
    stat->statVfs = [](const char* path, struct statvfs* out) {
        ++asked;
        return FakeStatVfs(path, out);
    };
    for (int report = 1; report <= 2; ++report) {
        LinesPane pane;
        ReportFreeSpace('c', pane);
        EXPECT_EQ(asked, report);
        ASSERT_GE(pane.lines.size(), 3u);
        EXPECT_EQ(pane.lines[1], "GetDiskFreeSpace:        1178599424 Bytes");
        EXPECT_EQ(pane.lines[2], "GetDiskFreeSpaceEx:      5473566720 Bytes");
    }
}

// ---- Drives that do not answer ----

// A statvfs and a folder check that hang on every path under /dead until the test lets them go, as on a
// share whose server has gone; every other path answers at once.
struct Hang {
    std::mutex mutex;
    std::condition_variable freed;
    bool released = false;
    int calls = 0;

    void Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        ++calls;
        freed.wait(lock, [this] { return released; });
    }
    int Calls() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        freed.notify_all();
    }
};

// Shared with questions that may outlive a test's scope: it lives for the whole run.
Hang& TheHang() {
    static Hang* hang = new Hang;
    return *hang;
}

bool UnderDead(const char* path) { return std::string_view(path).rfind("/dead", 0) == 0; }

int HangingStatVfs(const char* path, struct statvfs* out) {
    if (UnderDead(path)) TheHang().Wait();
    *out = {};
    out->f_frsize = out->f_bsize = 4096;
    out->f_blocks = out->f_bfree = out->f_bavail = 1000;
    return 0;
}

struct HangCase {
    const char* name;
    bool folderHangs;  // else statvfs does
    friend std::ostream& operator<<(std::ostream& os, const HangCase& c) { return os << c.name; }
};

constexpr HangCase kHangs[] = {{"StatVfsHangs", false}, {"FolderCheckHangs", true}};

class DeadDrive : public ::testing::TestWithParam<HangCase> {
protected:
    void SetUp() override {
        TheHang().released = false;
        TheHang().calls = 0;
        system_.table = TableOf("/dead /live");  // d: and e:
        *mounts_.operator->() = system_.Source();
        if (GetParam().folderHangs) {
            mounts_->isDirectory = [](const std::string& path) {
                if (UnderDead(path.c_str())) TheHang().Wait();
                return true;
            };
        }
        plat::ResetDriveMap();
        plat::BindDiskQueries();
        stat_->statVfs = &HangingStatVfs;
        pump_->eventPass = [this] { ++passes_; };
        AllocFillBuffer();
    }
    void TearDown() override {
        TheHang().Release();
        // The question left behind returns once let go; the drive then answers again.
        for (int i = 0; i < 500 && plat::DriveStillAsked("/dead"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(plat::DriveStillAsked("/dead"));
        EXPECT_EQ(FreeBytesEx("d:\\"), 4'096'000);
    }
    // Static: a question given up on holds a copy of the calls, which call into this.
    static inline FixtureSystem system_;
    SwappedCalls<plat::MountCalls> mounts_{plat::Mounts()};
    SwappedCalls<plat::StatCalls> stat_{plat::Stat()};
    SwappedCalls<plat::PumpCalls> pump_{plat::Pump()};
    int passes_ = 0;
};

// Catches a drive that does not answer freezing the window (no event pass while it is waited for) or the whole
// report and fill (no bound on the wait), a second action stacking another wait on the same drive, and a dead
// drive holding up a healthy one.
TEST_P(DeadDrive, ActionsOnItFailAfterTheBoundWithTheWindowLive) {
    LinesPane report;
    ReportFreeSpace('d', report);  // returns while the drive still hangs
    ASSERT_GE(report.lines.size(), 6u);
    EXPECT_EQ(report.lines[1], "GetDiskFreeSpace:                -1 Bytes");
    EXPECT_EQ(report.lines[2], "GetDiskFreeSpaceEx:              -1 Bytes");
    EXPECT_EQ(report.lines[5], "ERROR checking free disk space (possibly a read only drive?)");
    EXPECT_GT(passes_, 0);
    EXPECT_EQ(TheHang().Calls(), 1);

    LinesPane fill;
    FillRunning = true;
    FillDummyFile("d:\\X.BIN", 1, fill);
    FillRunning = false;
    EXPECT_EQ(fill.lines, (std::vector<std::string>{"Filling Dummy-File...", "... ERROR"}));
    EXPECT_EQ(TheHang().Calls(), 1);

    EXPECT_EQ(FreeBytesEx("e:\\"), 4'096'000);
}

INSTANTIATE_TEST_SUITE_P(Table, DeadDrive, ::testing::ValuesIn(kHangs),
                         [](const auto& info) { return std::string(info.param.name); });

int LateStatVfs(const char* path, struct statvfs* out) {
    if (std::string_view(path).rfind("/late", 0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2600));
    *out = {};
    out->f_frsize = out->f_bsize = 4096;
    out->f_blocks = out->f_bfree = out->f_bavail = 1000;
    return 0;
}

// Catches a drive that answers, only late (a distant share, a disk spinning up), failing every action for ever:
// it may fail the first, and is measured from then on, with the window live while it is waited for.
TEST(SlowDrive, IsWaitedForAsLongAsItWasSeenToNeed) {
    FixtureSystem system;
    system.table = TableOf("/late");
    SwappedCalls mounts(plat::Mounts());
    *mounts.operator->() = system.Source();
    SwappedCalls stat(plat::Stat());
    stat->statVfs = &LateStatVfs;
    int passes = 0;
    SwappedCalls pump(plat::Pump());
    pump->eventPass = [&passes] { ++passes; };
    plat::ResetDriveMap();
    plat::BindDiskQueries();
    ASSERT_EQ(plat::DriveAnswerBound("/late"), plat::kDriveAnswerLimit);

    EXPECT_EQ(FreeBytesEx("d:\\"), ProbeFailed);
    for (int i = 0; i < 500 && plat::DriveStillAsked("/late"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(plat::DriveAnswerBound("/late"), std::chrono::milliseconds(2600));
    EXPECT_LE(plat::DriveAnswerBound("/late"), plat::kDriveAnswerCeiling);
    passes = 0;
    EXPECT_EQ(FreeBytesEx("d:\\"), 4'096'000);
    EXPECT_GT(passes, 20);
    plat::ResetDriveMap();
}

// A folder check on /slow that answers only once the window's event pass has run (or after five seconds), as a
// drive does that answers late while the user clicks on.
struct LateFolderCheck {
    std::mutex mutex;
    std::condition_variable passed;
    bool eventPassRan = false;
    std::atomic<int> questions{0};

    void EventPassRan() {
        std::lock_guard<std::mutex> lock(mutex);
        eventPassRan = true;
        passed.notify_all();
    }
    bool IsDirectory(const std::string& path) {
        if (path == "/slow") {
            ++questions;
            std::unique_lock<std::mutex> lock(mutex);
            passed.wait_for(lock, std::chrono::seconds(5), [this] { return eventPassRan; });
        }
        return true;
    }
};

// Catches a folder worked out by a question kept in a slot that the map moved or replaced while the question was
// waited for (the list opened meanwhile, new mounts read: the answer written into freed memory, and the letter
// then shows its mount point instead of the folder), and a handler in that wait asking the same drive failing
// instead of having its question answered after the first.
TEST(DriveMap, TableReadAnewWhileAQuestionWaits) {
    FixtureSystem system;
    system.table = TableOf("/slow");
    system.writable = {};
    system.home = "/slow/me";
    // Shared with the question's thread, which may outlive the test if the drive is given up on.
    auto check = std::make_shared<LateFolderCheck>();
    plat::MountCalls source = system.Source();
    source.isDirectory = [check](const std::string& path) { return check->IsDirectory(path); };
    plat::DriveMap map(source);
    map.Refresh();
    ASSERT_EQ(Letters(map.Drives()), "c=/ d=/slow");

    std::optional<std::optional<plat::DrivePath>> nested;
    bool passRan = false;
    SwappedCalls pump(plat::Pump());
    pump->eventPass = [&] {
        if (std::exchange(passRan, true)) return;
        system.table = TableOf("/slow" + Points(100, 20));
        map.Refresh();
        // The first question answers now; the handler's own is asked after it.
        check->EventPassRan();
        nested = map.Resolve("d:\\X.BIN");
    };
    EXPECT_EQ(PathOf(map, "d:\\X.BIN"), "/slow/me/X.BIN");
    ASSERT_TRUE(nested);
    ASSERT_TRUE(*nested);
    EXPECT_EQ((*nested)->path, "/slow/me/X.BIN");
    EXPECT_EQ(check->questions, 2);
    EXPECT_EQ(map.Drives().size(), 22u);
    EXPECT_EQ(LetterAt(map, "/slow/me"), 'd');
    // The questions read `system`, which goes with the test.
    for (int i = 0; i < 1000 && plat::DriveStillAsked("/slow"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// ---- Real mounts, in a mount namespace of this process's own (root only) ----

class PrivateMounts : public filler_test::Filler {
protected:
    void SetUp() override {
        // Nothing mounted here is seen by any other process, and it all goes when this process ends.
        if (std::string why; !UsePrivateMounts(&why))
            GTEST_SKIP() << "no mount namespace of our own here (needs root): " << why;
        Filler::SetUp();
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        plat::BindDiskQueries();
        plat::ResetDriveMap();
    }
    void TearDown() override {
        for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
        plat::ResetDriveMap();
        if (!dir_.empty()) Filler::TearDown();
    }

    fs::path MountTmpfs(const std::string& name, const std::string& options) {
        const fs::path at = dir_ / name;
        fs::create_directories(at);
        EXPECT_EQ(::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()), 0)
            << at << ": " << std::strerror(errno);
        mounted_.push_back(at.string());
        return at;
    }
    void Unmount(const fs::path& at) { EXPECT_EQ(::umount2(at.c_str(), 0), 0) << at << ": " << std::strerror(errno); }

    // The letter whose folder the list shows as `folder`, or 0.
    static char LetterShowing(const fs::path& folder) {
        for (const auto& d : plat::ListDrives())
            if (d.location == folder.string()) return d.letter;
        return 0;
    }

    std::vector<std::string> mounted_;
};

// Catches, on real mounts, a letter that moves to another filesystem when a mount appears before it, a fill
// or probe on a vanished mount that lands on the disk beneath, and a letter that is dead when its mount returns.
TEST_F(PrivateMounts, LettersStayWithRealTmpfsMounts) {
    const fs::path m = MountTmpfs("m", "size=64m");
    const char letter = LetterShowing(m);
    ASSERT_NE(letter, 0) << Letters(plat::ListDrives());
    const std::string dummy = std::string(1, letter) + ":\\X.BIN";

    const fs::path before = MountTmpfs("a", "size=64m");
    EXPECT_EQ(LetterShowing(m), letter);
    EXPECT_NE(LetterShowing(before), 0);
    EXPECT_EQ(Fill(dummy, 2).back(), "... finished");
    EXPECT_EQ(fs::file_size(m / "X.BIN"), 2 * filler_test::kChunk);

    Unmount(m);
    EXPECT_EQ(LetterShowing(m), 0);
    EXPECT_EQ(FreeBytesByClusters(RootPath(letter)), ProbeFailed);
    EXPECT_EQ(FreeBytesEx(RootPath(letter)), ProbeFailed);
    EXPECT_EQ(Fill(dummy, 1).back(), "... ERROR");
    EXPECT_FALSE(fs::exists(m / "X.BIN"));

    MountTmpfs("m", "size=64m");
    EXPECT_EQ(LetterShowing(m), letter);
    EXPECT_GT(FreeBytesEx(RootPath(letter)), 0);
}

// Bytes this process has read through read() and the like so far, by the system's count.
std::uint64_t BytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

// Catches the mount table read anew at every look while nothing was mounted (the list, a report and each of a fill's
// first calls look at it), and a reader that answers from an old reading after a mount came or went.
TEST_F(PrivateMounts, TableIsReadAgainOnlyOnceAMountCameOrWent) {
    const std::size_t tableSize = plat::Mounts().mountTable().size();
    ASSERT_GT(tableSize, 0u);
    ASSERT_GT(BytesReadSoFar(), 0u) << "no read count for this process";
    plat::ListDrives();
    const std::uint64_t before = BytesReadSoFar();
    for (int i = 0; i < 10; ++i) plat::ListDrives();
    // The count's own reading of /proc/self/io is in it too; ten readings of the table are not.
    EXPECT_LT(BytesReadSoFar() - before, tableSize);

    const fs::path m = MountTmpfs("m", "size=16m");
    EXPECT_NE(LetterShowing(m), 0);
    EXPECT_NE(LetterShowing(m), 0);
    Unmount(m);
    mounted_.pop_back();
    EXPECT_EQ(LetterShowing(m), 0);
}

// Catches, on a real FUSE mount whose server never answers, a list that touches it (the window then never
// appears), a report or fill on it that waits for ever, and a healthy drive held up by it.
TEST_F(PrivateMounts, FuseMountWhoseServerNeverAnswers) {
    const fs::path live = MountTmpfs("live", "size=16m");
    const fs::path dead = dir_ / "dead";
    fs::create_directories(dead);
    // The server's end of the mount: nothing ever reads the requests, not even the first.
    const int server = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (server < 0) GTEST_SKIP() << "no /dev/fuse here: " << std::strerror(errno);
    const std::string options = "fd=" + std::to_string(server) + ",rootmode=40000,user_id=0,group_id=0";
    ASSERT_EQ(::mount("dead", dead.c_str(), "fuse.dead", MS_NOSUID | MS_NODEV, options.c_str()), 0)
        << std::strerror(errno);
    mounted_.push_back(dead.string());
    // Declared before the server's end, so that a list left hanging is let go when the test ends.
    std::future<std::vector<plat::DriveEntry>> listing;
    struct CloseServer {
        int fd;
        ~CloseServer() { ::close(fd); }  // ends the connection: whatever still waits on it fails then
    } closeServer{server};

    // The list, on a thread of the test's own, so that a list that hangs fails the test rather than the run.
    listing = std::async(std::launch::async, [] { return plat::ListDrives(); });
    ASSERT_EQ(listing.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the list hangs";
    const std::string letters = Letters(listing.get());
    const char deadLetter = LetterShowing(dead);
    const char liveLetter = LetterShowing(live);
    ASSERT_NE(deadLetter, 0) << letters;
    ASSERT_NE(liveLetter, 0) << letters;

    int passes = 0;
    SwappedCalls pump(plat::Pump());
    pump->eventPass = [&passes] { ++passes; };
    EXPECT_EQ(FreeBytesEx(RootPath(deadLetter)), ProbeFailed);
    EXPECT_GT(passes, 0);
    EXPECT_EQ(Fill(std::string(1, deadLetter) + ":\\X.BIN", 1).back(), "... ERROR");
    EXPECT_EQ(Fill(std::string(1, liveLetter) + ":\\X.BIN", 2).back(), "... finished");
    EXPECT_EQ(fs::file_size(live / "X.BIN"), 2 * filler_test::kChunk);
}

// A bindfs view of a folder, whose server the test can stop (SIGSTOP) as a share's server that stops answering.
class PausableShare {
public:
    // Mounts `of` at `at`; false when bindfs is not there or the mount did not appear within ten seconds.
    bool Mount(const fs::path& of, const fs::path& at) {
        at_ = at;
        server_ = ::fork();
        if (server_ == 0) {
            ::execlp("bindfs", "bindfs", "-f", of.c_str(), at.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 500 && server_ > 0; ++i) {
            std::ifstream table("/proc/self/mountinfo");
            for (std::string line; std::getline(table, line);)
                if (line.find(" " + at.string() + " ") != std::string::npos) return true;
            if (::waitpid(server_, nullptr, WNOHANG) == server_) server_ = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void Pause() { ::kill(server_, SIGSTOP); }
    ~PausableShare() {
        if (server_ <= 0) return;
        ::kill(server_, SIGCONT);
        ::umount2(at_.c_str(), MNT_DETACH);
        ::kill(server_, SIGTERM);
        ::waitpid(server_, nullptr, 0);
    }

private:
    fs::path at_;
    pid_t server_ = -1;
};

// Catches the list touching the current folder (libmount's parser resolves the table's name against it): started
// from a share that then stops answering, the window would wait on it at start-up, at every Test and every time
// the list opens.
TEST_F(PrivateMounts, CurrentFolderOnAShareThatStopsAnswering) {
    const fs::path share = dir_ / "share";
    const fs::path seen = dir_ / "seen";
    fs::create_directories(share);
    fs::create_directories(seen);
    // Declared before the share, so that a list left waiting is let go (the server resumed) when the test ends.
    std::future<std::pair<std::vector<plat::DriveEntry>, char>> listing;
    PausableShare server;
    if (!server.Mount(share, seen)) GTEST_SKIP() << "no bindfs mount here";
    const fs::path before = fs::current_path();
    ASSERT_EQ(::chdir(seen.c_str()), 0);
    server.Pause();
    struct Back {
        fs::path to;
        ~Back() { [[maybe_unused]] int ignored = ::chdir(to.c_str()); }
    } back{before};

    listing = std::async(std::launch::async, [] {
        auto drives = plat::ListDrives();
        return std::make_pair(drives, plat::CurrentDrive());
    });
    ASSERT_EQ(listing.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the list waits on the folder";
    const auto [drives, current] = listing.get();
    char seenLetter = 0;
    for (const auto& d : drives)
        if (d.location == seen.string()) seenLetter = d.letter;
    EXPECT_NE(seenLetter, 0) << Letters(drives);
    EXPECT_EQ(current, seenLetter);
}

// Catches, on real mounts, a chroot's kernel filesystems taking letters, and letters used up for good: after 30
// mounts and five of them gone, a new mount gets no letter.
TEST_F(PrivateMounts, ThirtyMountsAndAChrootThenANewMountStillGetsALetter) {
    const fs::path chroot = dir_ / "chroot";
    for (const char* sub : {"proc", "sys", "dev", "dev/shm", "run", "run/lock"}) fs::create_directories(chroot / sub);
    ASSERT_EQ(::mount("proc", (chroot / "proc").c_str(), "proc", 0, nullptr), 0) << std::strerror(errno);
    mounted_.push_back((chroot / "proc").string());
    ASSERT_EQ(::mount("sysfs", (chroot / "sys").c_str(), "sysfs", 0, nullptr), 0) << std::strerror(errno);
    mounted_.push_back((chroot / "sys").string());
    MountTmpfs("chroot/dev", "size=1m");
    for (const char* sub : {"dev/shm", "dev/pts"}) fs::create_directories(chroot / sub);
    MountTmpfs("chroot/dev/shm", "size=1m");
    MountTmpfs("chroot/run", "size=1m");
    fs::create_directories(chroot / "run/lock");
    MountTmpfs("chroot/run/lock", "size=1m");
    std::vector<fs::path> many;
    for (int i = 0; i < 30; ++i) many.push_back(MountTmpfs("m" + std::to_string(100 + i), "size=1m"));
    const std::string before = Letters(plat::ListDrives());
    for (const char* sub : {"proc", "sys", "dev", "dev/shm", "run", "run/lock"})
        EXPECT_EQ(LetterShowing(chroot / sub), 0) << sub << ": " << before;

    for (int i = 0; i < 5; ++i) Unmount(many[i]);
    plat::ListDrives();
    const fs::path stick = MountTmpfs("stick", "size=1m");
    EXPECT_NE(LetterShowing(stick), 0) << Letters(plat::ListDrives());
}

// Catches the free bytes of a real default ext4 counting the blocks reserved for root (the report's two
// figures then differ by gigabytes) and the wrapped figure not being the 64-bit one modulo 4 GB.
TEST_F(PrivateMounts, DefaultExt4WithReservedBlocks) {
    const fs::path image = dir_ / "ext4.img";
    const fs::path at = dir_ / "ext4";
    fs::create_directories(at);
    std::ofstream(image.string()).close();
    fs::resize_file(image, 2 * kGiB);
    const std::string make = "mkfs.ext4 -q -F '" + image.string() + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "mkfs.ext4 is not available here";
    // -n: nothing about this private mount is written to the system's mount records.
    const std::string mount = "mount -n -o loop '" + image.string() + "' '" + at.string() + "' >/dev/null 2>&1";
    if (std::system(mount.c_str()) != 0) GTEST_SKIP() << "no loop device here";
    mounted_.push_back(at.string());

    const char letter = LetterShowing(at);
    ASSERT_NE(letter, 0) << Letters(plat::ListDrives());
    struct statvfs st {};
    ASSERT_EQ(::statvfs(at.c_str(), &st), 0);
    ASSERT_GE(st.f_bfree - st.f_bavail, st.f_blocks / 25) << "the image has not the usual 5 % reserved for root";
    const int64_t available = static_cast<int64_t>(st.f_bavail * st.f_frsize);
    EXPECT_EQ(FreeBytesEx(RootPath(letter)), available);
    EXPECT_EQ(FreeBytesByClusters(RootPath(letter)), available % (int64_t{1} << 32));
}

// Catches a filesystem that reports more than 8 EiB free shown as a negative figure and an error.
TEST_F(PrivateMounts, NineEiBTmpfsIsReportedNormally) {
    const fs::path at = MountTmpfs("huge", "size=9E");
    const char letter = LetterShowing(at);
    ASSERT_NE(letter, 0) << Letters(plat::ListDrives());
    EXPECT_EQ(FreeBytesEx(RootPath(letter)), INT64_MAX);
    LinesPane report;
    ReportFreeSpace(letter, report);
    ASSERT_GT(report.lines.size(), 5u);
    EXPECT_EQ(report.lines[1], "GetDiskFreeSpace:        4294967295 Bytes");
    EXPECT_EQ(report.lines[2], "GetDiskFreeSpaceEx: 9223372036854775807 Bytes");
    for (const std::string& line : report.lines) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
}

// Catches, for a user who cannot write a drive's top folder, a list that does not show the home folder on it and
// a dummy file that does not go there; and root seeing anything but the mount point.
TEST_F(PrivateMounts, UserWithoutRightsOnTheTopFolderGetsTheHomeFolder) {
    constexpr uid_t kNobody = 65534;
    const fs::path top = MountTmpfs("shared", "size=16m,mode=0755");
    const fs::path home = top / "home";
    fs::create_directories(home);
    ASSERT_EQ(::chown(home.c_str(), kNobody, kNobody), 0);
    ASSERT_NE(LetterShowing(top), 0) << Letters(plat::ListDrives());

    // A child with the rights of nobody; it reports through its exit status which step failed.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0)
            ::_exit(2);
        ::setenv("HOME", home.c_str(), 1);
        plat::ResetDriveMap();
        const char letter = LetterShowing(top);
        if (letter == 0) ::_exit(3);
        if (!plat::CreateEmptyFile(std::string(1, letter) + ":\\X.BIN")) ::_exit(4);
        if (LetterShowing(home) != letter) ::_exit(5);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: a memory error (under valgrind), 2: could not become nobody, 3: the drive is not listed, "
           "4: X.BIN could not be created through the letter, 5: the list does not show the home folder once the "
           "drive was used";
    EXPECT_TRUE(fs::exists(home / "X.BIN"));
    EXPECT_FALSE(fs::exists(top / "X.BIN"));
}

// ---- Locale ----

struct SeparatorCase {
    const char* locale;
    const char* separator;
    bool generated;  // one of those that tools/install-deps generates
};

// The last is German in a character set that no system has: a locale of a comma language that is not generated.
constexpr SeparatorCase kSeparators[] = {
    {"C", ".", false},          {"POSIX", ".", false},
    {"C.UTF-8", ".", false},    {"", ".", false},
    {"de_DE.UTF-8", ",", true}, {"fr_FR.UTF-8", ",", true},
    {"de_CH.UTF-8", ".", true}, {"de_DE.NO-SUCH-CHARSET", ".", false},
};

// Catches a separator other than the system's locale data gives, and a locale that is not generated here read as
// anything but the C locale, which it is to every other program.
TEST(Locale, DecimalSeparatorOfLocaleNames) {
    for (const auto& c : kSeparators) {
        if (c.generated) {
            locale_t generated = ::newlocale(LC_NUMERIC_MASK, c.locale, static_cast<locale_t>(nullptr));
            ASSERT_NE(generated, static_cast<locale_t>(nullptr))
                << c.locale << " is not generated here (tools/install-deps generates it)";
            ::freelocale(generated);
        }
        EXPECT_EQ(plat::DecimalSeparatorOfLocale(c.locale), c.separator) << c.locale;
    }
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
