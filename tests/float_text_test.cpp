// Float text of byte counts in KByte, MByte and GByte: digit rounding and the switch to scientific notation.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "core/float_text.h"

namespace {

struct TextCase {
    const char* name;
    int64_t bytes;
    int shift;
    const char* expected;
    // Names the case in test listings instead of dumping its bytes.
    friend std::ostream& operator<<(std::ostream& os, const TextCase& c) { return os << c.name; }
};

constexpr TextCase kTextCases[] = {
    {"Zero", 0, 20, "0"},
    {"HalfKByte", 5'000'000'000, 10, "4882812.5"},
    {"WholeMBytes", 10'737'418'240, 20, "10240"},
    {"WholeGBytes", 10'737'418'240, 30, "10"},
    {"SixteenDigitsFitExactly", 5'000'000'000, 20, "4768.37158203125"},
    {"CutTo15Digits", 5'000'000'000, 30, "4.65661287307739"},
    // 12397.76611328125: a final 5 as the 16th digit raises the 15th.
    {"SixteenthDigitFiveRoundsUp", 13'000'000'000, 20, "12397.7661132813"},
    {"TwelvePointOne", 13'000'000'000, 30, "12.1071934700012"},
    // ...148.854996681: 18 digits first make it ...148.855000, which then rounds up.
    {"EighteenDigitRoundingComesFirst", 4'268'506'876'109'237'777, 20, "4070765377148.86"},
    {"BelowTenThousandthIsScientific", 102'400, 30, "9.5367431640625E-5"},
    {"JustBelowTenThousandth", 107'374, 30, "9.99998301267624E-5"},
    {"JustAboveTenThousandthIsFixed", 107'375, 30, "0.000100000761449337"},
    {"SmallFixed", 102'400, 20, "0.09765625"},
    {"OneByteInKByte", 1, 10, "0.0009765625"},
    {"OneByteInGByte", 1, 30, "9.31322574615479E-10"},
    {"SingleDigitScientificHasNoSeparator", 10'000'000'000'000'000, 0, "1E16"},
    // 2^63 - 1 bytes is 9007199254740991.999 KByte: 16 integer digits switch to scientific.
    {"SixteenIntegerDigits", INT64_MAX, 10, "9.00719925474099E15"},
    {"FifteenIntegerDigitsStayFixed", 1'023'999'999'999'998'976, 10, "999999999999999"},
    // The carry out of the 15th digit makes a 16th integer digit, and so scientific notation.
    {"CarryIntoSixteenthIntegerDigit", 1'023'999'999'999'999'488, 10, "1E15"},
    {"NinesJustBelowOne", 1'125'899'906'842'623, 50, "0.999999999999999"},
    {"NegativeValue", -1'572'864, 20, "-1.5"},
};

class FloatTextCases : public ::testing::TestWithParam<TextCase> {};

// Catches a plain double formatter, round-half-even at the 15th digit and wrong notation limits.
TEST_P(FloatTextCases, PrintsFifteenSignificantDigits) {
    EXPECT_EQ(FloatText(GetParam().bytes, GetParam().shift, "."), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, FloatTextCases, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Catches a separator hard-wired to the full stop, or put into integers and exponents.
TEST(FloatText, UsesTheGivenSeparatorOnlyWhereThereIsAFraction) {
    EXPECT_EQ(FloatText(5'000'000'000, 20, ","), "4768,37158203125");
    EXPECT_EQ(FloatText(102'400, 30, ","), "9,5367431640625E-5");
    EXPECT_EQ(FloatText(10'737'418'240, 30, ","), "10");
}

}  // namespace
