// What the test machine offers that some tests depend on: a free drive letter and true 80-bit long double.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/drives.h"

// A letter from z: down to d: that names no drive now, or 0 when every one is taken.
inline char UnusedDriveLetter() {
    const auto drives = plat::ListDrives();
    for (char letter = 'z'; letter >= 'd'; --letter)
        if (std::none_of(drives.begin(), drives.end(), [&](const auto& d) { return d.letter == letter; }))
            return letter;
    return 0;
}

// Whether long double arithmetic keeps 64 mantissa bits. Asked at run time too: a CPU emulator
// (valgrind) may compute long double with 53 bits whatever the type says.
inline bool HasExtendedLongDouble() {
    volatile long double tiny = std::ldexp(1.0L, -63);
    return std::numeric_limits<long double>::digits == 64 && 1.0L + tiny != 1.0L;
}
