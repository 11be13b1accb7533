// The spin box's reading of its text and its arrows, shared by every backend.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ostream>
#include <string>

#include "ui/widgets/widgets.h"

namespace {

struct SpinCase {
    const char* label;
    const char* text;
    int32_t value;
};

constexpr SpinCase kSpinCases[] = {
    {"Zero", "0", 0},
    {"Plain", "673", 673},
    {"Negative", "-5", -5},
    {"PlusSign", "+12", 12},
    {"Blanks", "  42 ", 42},
    {"LeadingZeros", "007", 7},
    {"Max", "2147483647", INT32_MAX},
    {"Min", "-2147483648", INT32_MIN},
    {"JustAboveMax", "2147483648", 0},
    {"JustBelowMin", "-2147483649", 0},
    {"FarOutOfRange", "99999999999", 0},
    {"VeryLong", "123456789012345678901234567890", 0},
    {"Letters", "abc", 0},
    {"TrailingLetters", "12abc", 0},
    {"Empty", "", 0},
    {"SignOnly", "-", 0},
    {"InnerBlank", "1 2", 0},
    {"Decimal", "1.5", 0},
};

void PrintTo(const SpinCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class SpinValueTest : public ::testing::TestWithParam<SpinCase> {};

// A text that is not a 32-bit integer must count as 0, never as a wrapped or partial number.
TEST_P(SpinValueTest, ReadsText) { EXPECT_EQ(widgets::SpinValueOfText(GetParam().text), GetParam().value); }

INSTANTIATE_TEST_SUITE_P(Spin, SpinValueTest, ::testing::ValuesIn(kSpinCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The arrows step by one from what the text reads as, and stop at the ends of the range instead of wrapping.
TEST(SpinSteps, StepFromTextAndHoldAtTheEnds) {
    EXPECT_EQ(widgets::SpinValueAfterSteps("abc", 1), 1);
    EXPECT_EQ(widgets::SpinValueAfterSteps("0", -1), -1);
    EXPECT_EQ(widgets::SpinValueAfterSteps("-5", 1), -4);
    EXPECT_EQ(widgets::SpinValueAfterSteps("2147483647", 1), INT32_MAX);
    EXPECT_EQ(widgets::SpinValueAfterSteps("-2147483648", -10), INT32_MIN);
}

}  // namespace
