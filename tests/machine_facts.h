// What the test machine offers that some tests depend on: a free drive letter and true 80-bit long double.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/drives.h"

// Whether two drive lists name the same drives at the same places.
inline bool SameDrives(const std::vector<plat::DriveEntry>& a, const std::vector<plat::DriveEntry>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.letter == y.letter && x.location == y.location && x.fileSystem == y.fileSystem;
    });
}

// A letter from z: down to d: that names none of the drives, or 0 when every one is taken.
inline char UnusedDriveLetter(const std::vector<plat::DriveEntry>& drives) {
    for (char letter = 'z'; letter >= 'd'; --letter)
        if (std::none_of(drives.begin(), drives.end(), [&](const auto& d) { return d.letter == letter; }))
            return letter;
    return 0;
}

template <class Result>
struct OnUnusedLetter {
    char letter;
    Result result;
};

// What use(letter) gives for a letter that names no drive, taken while the drive list stayed as it was:
// a mount that another program makes meanwhile may take the letter, and then the call is made again with
// a letter free from then on. nullopt when every letter is taken, or when the list changed every time.
template <class Use>
auto WhileLetterIsUnused(Use use) -> std::optional<OnUnusedLetter<std::invoke_result_t<Use&, char>>> {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::vector<plat::DriveEntry> before = plat::ListDrives();
        const char letter = UnusedDriveLetter(before);
        if (letter == 0) return std::nullopt;
        auto result = use(letter);
        if (SameDrives(before, plat::ListDrives())) return OnUnusedLetter<decltype(result)>{letter, std::move(result)};
    }
    return std::nullopt;
}

// Whether long double arithmetic keeps 64 mantissa bits. Asked at run time too: a CPU emulator
// (valgrind) may compute long double with 53 bits whatever the type says.
inline bool HasExtendedLongDouble() {
    volatile long double tiny = std::ldexp(1.0L, -63);
    return std::numeric_limits<long double>::digits == 64 && 1.0L + tiny != 1.0L;
}
