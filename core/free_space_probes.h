// The two ways of asking how many bytes a drive has free.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int64_t ProbeFailed = -1;

// Drive letter followed by ":\".
std::string RootPath(char driveLetter);

// Free clusters x sectors per cluster x bytes per sector in 32-bit arithmetic, as legacy callers
// compute it: the product wraps at 4 GB. 0 .. 4,294,967,295, or ProbeFailed.
int64_t FreeBytesByClusters(const std::string& rootPath);

// The whole volume's free bytes from the 64-bit query, at most INT64_MAX, or ProbeFailed.
int64_t FreeBytesEx(const std::string& rootPath);
