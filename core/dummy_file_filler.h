// The dummy-file filler: appends 1 MB chunks with progress lines, STOP between chunks and one error line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/output_pane.h"

inline constexpr int32_t FillChunkSize = 1048576;

// Memory that the system hands out zeroed (calloc) and that is never written: a large block stays the system's
// shared zero pages, which the writes of a fill only read, so the chunk costs the process no resident megabyte until
// a fill needs its pages of its own (direct writes on Linux, chunk_writer_posix.cpp).
// It starts on a page (kFillBufferAlign), so that the chunk can go to a device straight from it (direct I/O asks for
// that): calloc gives no such promise (a large block lands 16 bytes into a page with the GNU C library), so a page
// more is asked for and the block starts on the first page boundary in it, the address calloc gave just before it.
inline constexpr std::size_t kFillBufferAlign = 4096;
template <class T>
struct ZeroPageAllocator {
    using value_type = T;
    ZeroPageAllocator() = default;
    template <class U>
    ZeroPageAllocator(const ZeroPageAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > (static_cast<std::size_t>(-1) - kFillBufferAlign) / sizeof(T)) throw std::bad_alloc();
        void* raw = std::calloc(n * sizeof(T) + kFillBufferAlign, 1);
        if (raw == nullptr) throw std::bad_alloc();
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
        auto* block = reinterpret_cast<unsigned char*>((at + kFillBufferAlign - 1) & ~(kFillBufferAlign - 1));
        std::memcpy(block - sizeof(void*), &raw, sizeof raw);
        return reinterpret_cast<T*>(block);
    }
    void deallocate(T* p, std::size_t) noexcept {
        void* raw = nullptr;
        std::memcpy(&raw, reinterpret_cast<unsigned char*>(p) - sizeof(void*), sizeof raw);
        std::free(raw);
    }
    // The elements are zero already: value-initialising them would write every page.
    template <class U>
    void construct(U*) noexcept {}
    friend bool operator==(const ZeroPageAllocator&, const ZeroPageAllocator&) noexcept { return true; }
};

// One chunk, allocated once and written by every fill; empty until AllocFillBuffer.
extern std::vector<unsigned char, ZeroPageAllocator<unsigned char>> FillBuffer;

// Set by the fill controls around a fill and cleared by STOP; the filler only reads it.
extern bool FillRunning;

// Drops any previous chunk and allocates a zero-filled one of FillChunkSize bytes.
void AllocFillBuffer();

// Appends Count chunks to FileName (created when missing), letting the window handle its events
// after each chunk. Ends with "... finished", "... stopped" or "... ERROR"; never throws.
void FillDummyFile(const std::string& FileName, int32_t Count, OutputPane& pane);
