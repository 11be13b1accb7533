// The temp-file size rule in exact integer arithmetic (the same on every compiler and word size).
#include "core/temp_file_size.h"

namespace {

constexpr int kMegaShift = 20;
constexpr uint64_t kHalfMega = uint64_t{1} << (kMegaShift - 1);

// |value| / 2^20 rounded to nearest, a tie going to the even neighbour.
uint64_t RoundedMegabytesOfMagnitude(uint64_t magnitude) {
    uint64_t whole = magnitude >> kMegaShift;
    const uint64_t rest = magnitude & ((uint64_t{1} << kMegaShift) - 1);
    if (rest > kHalfMega || (rest == kHalfMega && (whole & 1) != 0)) ++whole;
    return whole;
}

}  // namespace

int32_t SuggestedFileSizeMB(int64_t freeBytes) {
    const bool negative = freeBytes < 0;
    const uint64_t magnitude =
        negative ? uint64_t{0} - static_cast<uint64_t>(freeBytes) : static_cast<uint64_t>(freeBytes);

    // Whole GB and whole 4 GB blocks, both truncated toward zero.
    const int64_t gigabytes = freeBytes / (int64_t{1} << 30);
    const int64_t blocks = gigabytes / 4;

    uint64_t megabytes = RoundedMegabytesOfMagnitude(magnitude);
    if (negative) megabytes = uint64_t{0} - megabytes;

    // Only the low 32 bits of both take part, as in the engine's own 32-bit arithmetic.
    const uint32_t result = static_cast<uint32_t>(megabytes) - static_cast<uint32_t>(blocks) * 4096u + 1u;
    return static_cast<int32_t>(result);
}
