// The temp-file size rule over the byte counts where rounding and truncation part ways.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "core/temp_file_size.h"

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
