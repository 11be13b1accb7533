// POSIX only: how the chunks of a fill reach the device, on a descriptor that the file layer opened.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <deque>
#include <utility>

namespace plat {

// Appends chunks at the end of a file open for append and gets them onto its device, one write at a time, keeping
// the fill's share of the page cache, dirty and clean, to kChunksInFlight chunks on a disk and leaving every other
// page of the cache alone. Made and called on the drive's own thread, which owns the file (files_posix.cpp): no
// event pass runs in it, and the window's thread never touches the descriptor.
//
// Where the filesystem takes direct I/O and the buffer, the size and the file's end are all on kDirectAlign, a chunk
// goes straight from the buffer to the device. Otherwise (an end left unaligned by an earlier fill that hit a full
// disk, FUSE and network filesystems, a filesystem that turns a direct write down) a chunk goes through the page
// cache: started on its way at once, waited for kChunksInFlight chunks
// later and then dropped from the cache. On a filesystem in memory (tmpfs) the cache is the drive itself, and a
// chunk is simply written.
class ChunkWriter {
public:
    // `fd` is open for writing with O_APPEND and `end` is the file's size. Asks the filesystem what kind it is.
    ChunkWriter(int fd, off_t end);

    // Writes all of data at the file's end. False on failure: a full disk (the file then keeps the part that fits,
    // written a page at a time once the whole does not), a write error the device reported for this or an earlier
    // chunk, or a write that did not land where the chunks written so far end (another program cut the file short or
    // wrote to it). `data` must stay as it is until the call returns.
    bool Write(const void* data, std::size_t size);

    // Waits until the oldest chunk still on its way to the device is there (true when none is); false when the
    // device reported a failure. A flush in steps, each about one chunk's time at the device.
    bool LandOldest();
    bool InFlight() const { return !inFlight_.empty(); }

    // Waits until everything written is on the device, the file's new size and the device's own cache included, and
    // has a filesystem that counts its free space only at its next commit (btrfs) commit it, so that the next look at
    // the drive's free space sees the fill. False when the device reported a failure that no earlier call reported.
    bool Finish();

    // Takes the file back to `end` where it is longer, as if nothing had been written after it; never makes it
    // longer. False when that fails.
    bool CutBack(off_t end);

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
    bool commitsLate_ = false;    // btrfs: the free space it tells moves only at its next commit
    bool rangeWriteback_ = true;  // cleared where the filesystem has no range writeback
    // The chunks that went through the page cache and were not waited for yet, oldest first.
    std::deque<std::pair<off_t, off_t>> inFlight_;
};

// Buffer, size and file end must be multiples of this for a direct write: a page, which covers every sector size
// in use (512 and 4096 bytes). A filesystem that asks for more turns the write down and gets the page cache.
inline constexpr std::size_t kDirectAlign = 4096;

}  // namespace plat
