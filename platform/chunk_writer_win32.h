// Windows only: how the chunks of a fill reach the device, on a handle that the file layer opened for append.
#pragma once

#include <cstddef>

namespace plat {

// The ways a handle for the fill is opened: unbuffered (FILE_FLAG_NO_BUFFERING), so that a chunk goes from the buffer
// straight to the device and none of it stays in the system's cache, or through the system's cache, which the flush
// at the end writes out. Unbuffered writes must be whole sectors at a sector boundary from a buffer on one:
// kUnbufferedAlign is a page, a multiple of every sector size in use (512 and 4096 bytes).
enum class ChunkPath { Unbuffered, Cached };
inline constexpr std::size_t kUnbufferedAlign = 4096;

// Whether a file whose end is there can take unbuffered writes: an end left unaligned by an earlier fill that hit a
// full disk cannot.
inline bool UnbufferedFits(unsigned long long fileEnd) { return fileEnd % kUnbufferedAlign == 0; }

// Writes chunks at the end of the file behind `handle` (void*: a HANDLE) and gets them onto the device. Synchronous:
// system calls only (no event pass, no thread), so that it can run on whichever thread owns the file.
class ChunkWriter {
public:
    ChunkWriter(void* handle, ChunkPath path) : handle_(handle), path_(path) {}

    enum class Result {
        Written,
        Failed,   // a full disk, a write error
        Refused,  // an unbuffered write turned down before a byte was written: the caller opens the file cached
    };
    // Writes all of data at the file's end. A buffer or size off kUnbufferedAlign is Refused on an unbuffered handle
    // without a call.
    Result Write(const void* data, std::size_t size);

    // Writes what the system still holds for the file to the device (FlushFileBuffers); false when that fails.
    bool Finish();

    ChunkPath Path() const { return path_; }

private:
    void* handle_;
    ChunkPath path_;
};

}  // namespace plat
