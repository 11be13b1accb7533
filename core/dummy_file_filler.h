// The dummy-file filler: appends 1 MB chunks with progress lines, STOP between chunks and one error line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/output_pane.h"

inline constexpr int32_t FillChunkSize = 1048576;

// Memory that the system hands out zeroed (calloc) and that is never written: a large block stays the system's
// shared zero pages, which the writes of a fill only read, so the chunk costs the process no resident megabyte.
template <class T>
struct ZeroPageAllocator {
    using value_type = T;
    ZeroPageAllocator() = default;
    template <class U>
    ZeroPageAllocator(const ZeroPageAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (void* p = std::calloc(n, sizeof(T))) return static_cast<T*>(p);
        throw std::bad_alloc();
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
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
