// Float text built digit by digit from the exact value, so that no floating-point width matters.
#include "core/float_text.h"

#include <algorithm>
#include <vector>

namespace {

// Significant decimal digits (most significant first, no leading zeros) and exponent: value = 0.d1d2... x 10^exponent.
struct Decimal {
    std::string digits;
    int exponent = 0;
};

// n / 2^shift == n * 5^shift / 10^shift, and n * 5^shift is an integer we can write out exactly.
Decimal ExactDecimal(uint64_t n, int shift) {
    std::vector<int> digits;  // least significant first
    for (; n != 0; n /= 10) digits.push_back(static_cast<int>(n % 10));
    for (int i = 0; i < shift; ++i) {
        int carry = 0;
        for (int& d : digits) {
            const int v = d * 5 + carry;
            d = v % 10;
            carry = v / 10;
        }
        if (carry != 0) digits.push_back(carry);
    }
    Decimal out;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) out.digits += static_cast<char>('0' + *it);
    out.exponent = static_cast<int>(out.digits.size()) - shift;
    return out;
}

// Adds one unit in the last kept place; 999 becomes 1 with the exponent one higher.
void IncrementLast(Decimal& d) {
    for (auto it = d.digits.rbegin(); it != d.digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    d.digits.insert(d.digits.begin(), '1');
    d.digits.pop_back();
    ++d.exponent;
}

void RoundHalfEven(Decimal& d, std::size_t keep) {
    if (d.digits.size() <= keep) return;
    const char next = d.digits[keep];
    const bool restZero = d.digits.find_first_not_of('0', keep + 1) == std::string::npos;
    const bool lastOdd = keep > 0 && ((d.digits[keep - 1] - '0') & 1) != 0;
    const bool up = next > '5' || (next == '5' && (!restZero || lastOdd));
    d.digits.resize(keep);
    if (up) IncrementLast(d);
}

void RoundHalfUpOnNextDigit(Decimal& d, std::size_t keep) {
    if (d.digits.size() <= keep) return;
    const bool up = d.digits[keep] >= '5';
    d.digits.resize(keep);
    if (up) IncrementLast(d);
}

void StripTrailingZeros(Decimal& d) {
    const auto last = d.digits.find_last_not_of('0');
    d.digits.resize(last == std::string::npos ? 0 : last + 1);
}

}  // namespace

std::string FloatText(int64_t numerator, int shift, std::string_view decimalSeparator) {
    if (numerator == 0) return "0";
    const bool negative = numerator < 0;
    const uint64_t magnitude =
        negative ? uint64_t{0} - static_cast<uint64_t>(numerator) : static_cast<uint64_t>(numerator);

    Decimal d = ExactDecimal(magnitude, std::clamp(shift, 0, 64));
    StripTrailingZeros(d);
    RoundHalfEven(d, 18);
    RoundHalfUpOnNextDigit(d, 15);
    StripTrailingZeros(d);

    std::string out = negative ? "-" : "";
    if (d.exponent > 15 || d.exponent < -3) {
        out += d.digits[0];
        if (d.digits.size() > 1) {
            out += decimalSeparator;
            out.append(d.digits, 1);
        }
        out += 'E';
        out += std::to_string(d.exponent - 1);
    } else if (d.exponent <= 0) {
        out += '0';
        out += decimalSeparator;
        out.append(static_cast<std::size_t>(-d.exponent), '0');
        out += d.digits;
    } else {
        const auto integerDigits = static_cast<std::size_t>(d.exponent);
        if (d.digits.size() <= integerDigits) {
            out += d.digits;
            out.append(integerDigits - d.digits.size(), '0');
        } else {
            out.append(d.digits, 0, integerDigits);
            out += decimalSeparator;
            out.append(d.digits, integerDigits);
        }
    }
    return out;
}
