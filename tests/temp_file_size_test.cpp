// The temp-file size rule over the byte counts where rounding and truncation part ways.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>

#include "core/temp_file_size.h"
#include "machine_facts.h"

namespace {

struct SizeCase {
    const char* name;
    int64_t freeBytes;
    int32_t expected;
    // Names the case in test listings instead of dumping its bytes.
    friend std::ostream& operator<<(std::ostream& os, const SizeCase& c) { return os << c.name; }
};

constexpr SizeCase kSizeCases[] = {
    {"Zero", 0, 1},
    {"HalfMegTieToEvenZero", 524'288, 1},
    {"OneAndAHalfMegTieUp", 1'572'864, 3},
    {"TwoAndAHalfMegTieDown", 2'621'440, 3},
    {"FiveBillion", 5'000'000'000, 673},
    {"FiveGiB", 5'368'709'120, 1025},
    {"JustBelowHalfMegUnder4GiB", 4'294'443'007, 4096},
    {"HalfMegUnder4GiBTie", 4'294'443'008, 4097},
    {"OneByteUnder4GiB", 4'294'967'295, 4097},
    {"Exactly4GiB", 4'294'967'296, 1},
    {"OneByteOver4GiB", 4'294'967'297, 1},
    {"EightGiBLess97Meg", 8'488'222'720, 4000},
    {"EightGiBLess96Meg", 8'489'271'296, 4001},
    {"TenGiB", 10'737'418'240, 2049},
    {"TwelveGiBPlus3999Meg", 17'078'157'312, 4000},
    {"TwelveGiBPlus3999AndAHalfMegTie", 17'078'681'600, 4001},
    // Far beyond 32 bits of MB: only the low 32 bits of both counts take part.
    {"LargestByteCount", INT64_MAX, 4097},
    {"OneByteUnder2Pow52", (int64_t{1} << 52) - 1, 4097},
};

class SuggestedFileSize : public ::testing::TestWithParam<SizeCase> {};

// Catches a rounding mode or a truncation that differs from the engine's arithmetic.
TEST_P(SuggestedFileSize, MatchesTheWrapRule) {
    EXPECT_EQ(SuggestedFileSizeMB(GetParam().freeBytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, SuggestedFileSize, ::testing::ValuesIn(kSizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The rule as the engine computes it, in 80-bit extended arithmetic; usable only where long double is that type.
int32_t ExtendedPrecisionReference(int64_t freeBytes) {
    const long double mega = static_cast<long double>(freeBytes) / 1048576.0L;
    const int64_t blocks = static_cast<int64_t>(mega / 1024.0L) / 4;
    const auto megabytes = static_cast<int64_t>(std::nearbyint(mega));  // default rounding: ties to even
    return static_cast<int32_t>(static_cast<uint32_t>(megabytes) - static_cast<uint32_t>(blocks) * 4096u + 1u);
}

// Catches any byte count on which the integer rule and the engine's floating-point one part ways:
// random counts of every magnitude, and counts packed around each MB tie and each 4 GB boundary.
TEST(SuggestedFileSize, AgreesWithExtendedPrecisionOnRandomCounts) {
    if (!HasExtendedLongDouble()) GTEST_SKIP() << "long double arithmetic is not 80-bit extended here";
    std::mt19937_64 random(20021222);
    for (int i = 0; i < 200'000; ++i) {
        int64_t bytes = 0;
        switch (i % 3) {
            case 0:
                bytes = static_cast<int64_t>(random() >> (random() % 64));
                break;
            case 1:
                bytes = static_cast<int64_t>(random() % 100'000) * 524'288 + static_cast<int64_t>(random() % 3) - 1;
                break;
            default:
                bytes = static_cast<int64_t>(random() % 4096 + 1) * 4'294'967'296 +
                        static_cast<int64_t>(random() % 2'097'152) - 1'048'576;
        }
        if (bytes < 0) bytes = 0;
        ASSERT_EQ(SuggestedFileSizeMB(bytes), ExtendedPrecisionReference(bytes)) << bytes << " bytes";
    }
}

}  // namespace
