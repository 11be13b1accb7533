// The two probes: the 32-bit wrap of the cluster product, the 64-bit figure and failure as -1.
#include <gtest/gtest.h>

#include <ostream>
#include <utility>

#include "core/free_space_probes.h"
#include "fake_disk.h"
#include "machine_facts.h"
#include "platform/drives.h"
#include "private_mounts.h"

namespace {

struct ClusterCase {
    const char* name;
    uint32_t sectorsPerCluster;
    uint32_t bytesPerSector;
    uint32_t freeClusters;
    int64_t expected;
    // Names the case in test listings instead of dumping its bytes.
    friend std::ostream& operator<<(std::ostream& os, const ClusterCase& c) { return os << c.name; }
};

constexpr ClusterCase kClusterCases[] = {
    {"FiveGiBIn4KClusters", 8, 512, 1'310'720, 1'073'741'824},
    {"FiveBillionInSingleSectors", 1, 512, 9'765'625, 705'032'704},
    {"Exactly8GiBWrapsToZero", 64, 512, 262'144, 0},
    {"JustUnder4GiBStays", 1, 1, 4'294'967'295u, 4'294'967'295},
    // The product's top bit set must not turn into a negative figure.
    {"TopBitSetStaysPositive", 1, 512, 6'291'456, 3'221'225'472},
    {"NoFreeClusters", 8, 512, 0, 0},
};

class ClusterProbe : public ::testing::TestWithParam<ClusterCase> {};

// Catches a product computed in 64 bits (no wrap) or widened with sign extension.
TEST_P(ClusterProbe, WrapsTheProductAt4GiB) {
    FakeDisk disk;
    auto& a = FakeDisk::Answers();
    a.sectorsPerCluster = GetParam().sectorsPerCluster;
    a.bytesPerSector = GetParam().bytesPerSector;
    a.freeClusters = GetParam().freeClusters;
    EXPECT_EQ(FreeBytesByClusters("d:\\"), GetParam().expected);
    EXPECT_EQ(a.lastRoot, "d:\\");
}

INSTANTIATE_TEST_SUITE_P(Table, ClusterProbe, ::testing::ValuesIn(kClusterCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ExCase {
    const char* name;
    uint64_t totalFree;
    int64_t expected;
    friend std::ostream& operator<<(std::ostream& os, const ExCase& c) { return os << c.name; }
};

constexpr ExCase kExCases[] = {
    {"FiveGiB", 5'368'709'120, 5'368'709'120},
    {"LargestSignedCount", INT64_MAX, INT64_MAX},
    // 8 EiB and more, as "unlimited" network and FUSE filesystems tell it: a success, held at the largest count.
    {"EightEiBHeld", uint64_t{1} << 63, INT64_MAX},
    {"AllBitsSetHeld", UINT64_MAX, INT64_MAX},
};

class ExProbe : public ::testing::TestWithParam<ExCase> {};

// Catches the caller's quota figure reported instead of the volume's free bytes, and a huge figure turned
// negative (shown as an error) by the signed conversion.
TEST_P(ExProbe, ReportsTheVolumesTotalFreeBytes) {
    FakeDisk disk;
    auto& a = FakeDisk::Answers();
    a.availableToCaller = 1'000;
    a.totalBytes = UINT64_MAX;
    a.totalFree = GetParam().totalFree;
    EXPECT_EQ(FreeBytesEx("c:\\"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ExProbe, ::testing::ValuesIn(kExCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Catches a failed query read as a figure, and one probe's failure leaking into the other.
TEST(Probes, FailIndependentlyWithMinusOne) {
    FakeDisk disk;
    FakeDisk::SetFreeBytes(5'000'000'000);
    FakeDisk::Answers().clustersOk = false;
    EXPECT_EQ(FreeBytesByClusters("c:\\"), ProbeFailed);
    EXPECT_EQ(FreeBytesEx("c:\\"), 5'000'000'000);
    FakeDisk::Answers().clustersOk = true;
    FakeDisk::Answers().exOk = false;
    EXPECT_EQ(FreeBytesByClusters("c:\\"), 705'032'704);
    EXPECT_EQ(FreeBytesEx("c:\\"), ProbeFailed);
}

// Before start-up has looked the 64-bit query up, the probe fails instead of calling through null.
TEST(Probes, UnboundExQueryFails) {
    FakeDisk disk;
    plat::Disk().getDiskFreeSpaceExA = nullptr;
    EXPECT_EQ(FreeBytesEx("c:\\"), ProbeFailed);
}

// Against the real system: a letter that names no drive fails in both probes, the current drive answers.
TEST(ProbesOnThisSystem, UnknownDriveFailsAndCurrentDriveAnswers) {
    UsePrivateMounts();  // where allowed, no mount made elsewhere can take the letter meanwhile
    plat::BindDiskQueries();
    ASSERT_NE(plat::Disk().getDiskFreeSpaceExA, nullptr);
    const auto probed = WhileLetterIsUnused([](char letter) {
        return std::pair{FreeBytesByClusters(RootPath(letter)), FreeBytesEx(RootPath(letter))};
    });
    ASSERT_TRUE(probed) << "every letter is taken, or the drive list changed at every try";
    EXPECT_EQ(probed->result.first, ProbeFailed) << probed->letter;
    EXPECT_EQ(probed->result.second, ProbeFailed) << probed->letter;

    const std::string current = RootPath(plat::CurrentDrive());
    EXPECT_GE(FreeBytesByClusters(current), 0);
    EXPECT_LE(FreeBytesByClusters(current), int64_t{4'294'967'295});
    EXPECT_GE(FreeBytesEx(current), 0);
}

}  // namespace
