// General-format text of a byte count divided by a power of two, with at most 15 significant digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Prints numerator / 2^shift (0 <= shift <= 64). The exact value is first rounded to 18 significant
// digits (ties to even), then cut to 15 with a 16th digit of 5 or more raising the 15th. Fixed
// notation unless there are more than 15 integer digits or the value is below 0.0001.
std::string FloatText(int64_t numerator, int shift, std::string_view decimalSeparator);
