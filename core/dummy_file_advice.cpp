// The dummy-file advice: the temporary-file size where filling it helps the engine.
#include "core/dummy_file_advice.h"

#include "core/temp_file_size.h"

namespace {
constexpr int64_t kFourGB = int64_t{1} << 32;
}  // namespace

DummyFileAdvice AdviseDummyFile(int64_t freeBytes) {
    // Below 4 GB the engine already sees the whole free space, and there is no lower multiple of 4 GB to reach: the
    // advised fill would be all of it plus one MB, and the drive would end up full.
    if (freeBytes < kFourGB) return {DummyFileAdvice::Reason::LessThanFourGB, 0};
    const int32_t suggested = SuggestedFileSizeMB(freeBytes);
    if (suggested > 4000) return {DummyFileAdvice::Reason::EngineSeesEnough, 0};
    return {DummyFileAdvice::Reason::Fill, suggested};
}
