// How large a temporary file an engine that sees free space wrapped at 4 GB will accept.
#pragma once

#include <cstdint>

// Free MB past the last whole multiple of 4 GB, plus one. MB are rounded half to even while
// whole GB are truncated, so just under a multiple of 4 GB the result is 4097.
int32_t SuggestedFileSizeMB(int64_t freeBytes);
