// How the chunks of a fill reach the device on Windows: unbuffered writes where the handle was opened so, else the
// system's cache, with the flush at the end.
#include "platform/chunk_writer_win32.h"

#include <windows.h>

#include <cstdint>

#include "platform/files_win32.h"

namespace plat {

ChunkWriter::Result ChunkWriter::Write(const void* data, std::size_t size) {
    const bool unbuffered = path_ == ChunkPath::Unbuffered;
    if (unbuffered && (reinterpret_cast<std::uintptr_t>(data) % kUnbufferedAlign != 0 || size % kUnbufferedAlign != 0))
        return Result::Refused;
    const char* p = static_cast<const char*>(data);
    bool first = true;
    while (size > 0) {
        const DWORD part = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        // A full disk fails the call (ERROR_DISK_FULL) or writes nothing; both end the fill. A filesystem that takes
        // no unbuffered writes (some network redirectors) says ERROR_INVALID_PARAMETER before writing anything.
        if (Files().writeFile(handle_, p, part, &written) == 0) {
            if (unbuffered && first && ::GetLastError() == ERROR_INVALID_PARAMETER) return Result::Refused;
            return Result::Failed;
        }
        if (written == 0) return Result::Failed;
        first = false;
        p += written;
        size -= written;
    }
    return Result::Written;
}

// Unbuffered chunks are on the device already; this writes the file's new size, and what a cached handle left in the
// system's cache.
bool ChunkWriter::Finish() { return Files().flushFileBuffers(handle_) != 0; }

}  // namespace plat
