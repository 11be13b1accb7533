// Whether a drive's free space calls for a dummy file, and of how many MB: what the report advises and the fix fills.
#pragma once

#include <cstdint>

struct DummyFileAdvice {
    enum class Reason {
        Fill,              // fill `megabytes`: the free space then ends just below its last multiple of 4 GB
        LessThanFourGB,    // the engine sees the whole free space already, and a fill would only take it away
        EngineSeesEnough,  // the temporary-file size is above 4000 MB: the engine sees nearly 4 GB
    };
    Reason reason;
    int32_t megabytes;  // the size of the dummy file for Fill, 0 otherwise
};

// The advice for a drive with freeBytes (>= 0) free, from its temporary-file size (SuggestedFileSizeMB).
DummyFileAdvice AdviseDummyFile(int64_t freeBytes);
