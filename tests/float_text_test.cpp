// Float text of byte counts in KByte, MByte and GByte: digit rounding and the switch to scientific notation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>

#include "core/float_text.h"
#include "machine_facts.h"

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

namespace {

// Significant digits (no leading or trailing zeros) and decimal exponent (value = 0.d1d2... x 10^exponent).
struct Digits {
    std::string digits;
    int exponent = 0;
    friend bool operator==(const Digits&, const Digits&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Digits& d) {
        return os << "0." << d.digits << "E" << d.exponent;
    }
};

Digits Trimmed(std::string digits, int exponent) {
    const auto first = digits.find_first_not_of('0');
    if (first == std::string::npos) return {};
    exponent -= static_cast<int>(first);
    digits.erase(0, first);
    digits.erase(digits.find_last_not_of('0') + 1);
    return {digits, exponent};
}

// Reads the digits back out of a float text (fixed or scientific, full stop as separator).
Digits DigitsOfText(const std::string& text) {
    const auto e = text.find('E');
    const std::string mantissa = text.substr(0, e);
    const auto point = mantissa.find('.');
    const std::string whole = mantissa.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : mantissa.substr(point + 1);
    int exponent = static_cast<int>(whole.size());
    if (e != std::string::npos) exponent += std::stoi(text.substr(e + 1));
    return Trimmed(whole + fraction, exponent);
}

// The same digits by another road: the C library's exact conversion of the 80-bit value to 18 digits
// (ties to even), then the cut to 15 digits on the 16th.
Digits ReferenceDigits(int64_t bytes, int shift) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17Le", std::ldexp(static_cast<long double>(bytes), -shift));
    std::string digits = std::string(1, buffer[0]) + std::string(buffer + 2, 17);
    int exponent = std::atoi(std::strchr(buffer, 'e') + 1) + 1;
    const bool up = digits[15] >= '5';
    digits.resize(15);
    if (up) {
        int i = 14;
        for (; i >= 0 && digits[i] == '9'; --i) digits[i] = '0';
        if (i >= 0) {
            ++digits[i];
        } else {
            digits.insert(digits.begin(), '1');
            ++exponent;
        }
    }
    return Trimmed(digits, exponent);
}

// Catches a digit or rounding fault anywhere in the range that the report's three units can produce.
TEST(FloatText, DigitsAgreeWithTheCLibraryOnRandomCounts) {
    if (!HasExtendedLongDouble()) GTEST_SKIP() << "long double arithmetic is not 80-bit extended here";
    std::mt19937_64 random(4294967296);
    for (int i = 0; i < 30'000; ++i) {
        const auto bytes = static_cast<int64_t>((random() >> 1) >> (random() % 63));
        if (bytes == 0) continue;
        for (int shift : {10, 20, 30})
            ASSERT_EQ(DigitsOfText(FloatText(bytes, shift, ".")), ReferenceDigits(bytes, shift))
                << bytes << " / 2^" << shift;
    }
}

}  // namespace
