// POSIX only: how the chunks of a fill reach the device, on a descriptor that the file layer opened.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <deque>
#include <utility>

namespace plat {

// Appends chunks at the end of a file open for append and gets them onto its device, keeping the fill's share of
// the page cache, dirty and clean, to kChunksInFlight chunks on a disk and leaving every other page of the cache
// alone. Synchronous: it makes system calls and nothing else (no event pass, no thread), so that it runs on the
// drive's own thread, which owns the file (files_posix.cpp).
//
// Where the filesystem takes direct I/O and the buffer, the size and the file's end are all on kDirectAlign, a
// chunk goes straight from the buffer to the device. Otherwise (an end left unaligned by an earlier fill that hit a
// full disk, FUSE and network filesystems, a filesystem that turns a direct write down) it goes through the page
// cache: started on its way at once, waited for kChunksInFlight chunks later and then dropped from the cache. On a
// filesystem in memory (tmpfs) the cache is the drive itself, and a chunk is simply written.
class ChunkWriter {
public:
    // `fd` is open for writing with O_APPEND and `end` is the file's size.
    ChunkWriter(int fd, off_t end);

    // Writes all of data at the file's end; false on failure: a full disk, or a write error the device reported
    // for this or an earlier chunk (reported once, here or by Finish).
    bool Write(const void* data, std::size_t size);

    // Waits until the oldest chunk still on its way to the device is there (true when none is); false when the
    // device reported a failure. A flush in steps, each about one chunk's time at the device.
    bool LandOldest();
    bool InFlight() const { return !inFlight_.empty(); }

    // Waits until everything written is on the device, the file's new size and the device's own cache included.
    // False when the device reported a failure that no earlier call reported.
    bool Finish();

    // Takes the file back to `end` (before End()), as if nothing had been written after it.
    bool CutBack(off_t end);

    // Where the next write lands.
    off_t End() const { return end_; }

private:
    bool SetDirect(bool on);
    bool Sync(off_t from, off_t size, unsigned flags, bool& done);
    bool WaitForOldest();

    int fd_;
    off_t start_;                 // the file's size before the first write
    off_t end_;                   // where the next write lands
    bool direct_ = false;         // O_DIRECT is on for the descriptor
    bool directRefused_ = false;  // the filesystem or a write turned it down: the page cache from here on
    bool inMemory_ = false;       // tmpfs and the like: no writeback, nothing to drop
    bool rangeWriteback_ = true;  // cleared where the filesystem has no range writeback
    // The chunks that went through the page cache and were not waited for yet, oldest first.
    std::deque<std::pair<off_t, off_t>> inFlight_;
};

// Buffer, size and file end must be multiples of this for a direct write: a page, which covers every sector size
// in use (512 and 4096 bytes). A filesystem that asks for more turns the write down and gets the page cache.
inline constexpr std::size_t kDirectAlign = 4096;

}  // namespace plat
