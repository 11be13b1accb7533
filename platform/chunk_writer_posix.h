// POSIX only: how the chunks of a fill reach the device, on a descriptor that the file layer opened.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <utility>

namespace plat {

struct DirectWriters;

// Appends chunks at the end of a file open for append and gets them onto its device, keeping the fill's share of
// the page cache, dirty and clean, to kChunksInFlight chunks on a disk and leaving every other page of the cache
// alone. Called on the drive's own thread, which owns the file (files_posix.cpp): no event pass runs in it.
//
// Where the filesystem takes direct I/O and the buffer, the size and the file's end are all on kDirectAlign, a
// chunk goes straight from the buffer to the device. Once one such write went through, and where the filesystem can
// set room aside ahead of the data (fallocate, kChunksSetAside chunks at a time, given back at every end), the
// chunks are handed, in pieces, to kDirectInFlight writers of the file's own, each on a thread of its own, so that
// the device always has the next piece while it writes one: a call returns once its chunk is under way, and a write
// that fails is reported by the next call. Otherwise (an end left
// unaligned by an earlier fill that hit a full disk, FUSE and network filesystems, a filesystem that turns a direct
// write down) a chunk goes through the page cache: started on its way at once, waited for kChunksInFlight chunks
// later and then dropped from the cache. On a filesystem in memory (tmpfs) the cache is the drive itself, and a
// chunk is simply written.
class ChunkWriter {
public:
    // `fd` is open for writing with O_APPEND and `end` is the file's size.
    ChunkWriter(int fd, off_t end);
    // Lets the writers' threads end; never waits for them. Settle first: the descriptor must outlive every write.
    ~ChunkWriter();
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    // Writes all of data at the file's end, or hands it to a writer; `data` must stay as it is until the write is
    // over (Settle). False on failure: a full disk, or a write error the device reported for this or an earlier
    // chunk (reported once, here or by a later call). The file then ends where the failed write stopped.
    bool Write(const void* data, std::size_t size);

    // Waits until the oldest chunk still on its way to the device is there (true when none is); false when the
    // device reported a failure. A flush in steps, each about one chunk's time at the device.
    bool LandOldest();
    bool InFlight() const;

    // Waits until everything written is on the device, the file's new size and the device's own cache included.
    // False when the device reported a failure that no earlier call reported.
    bool Finish();

    // Takes the file back to `end` (before End()), as if nothing had been written after it. False when a write
    // before `end` failed, which no earlier call reported.
    bool CutBack(off_t end);

    // Whether a writer is still at work. Safe on any thread while the drive's thread is idle.
    bool Busy() const;
    // Waits for the writers' chunks, cutting the file back where one failed: before the descriptor is closed.
    void Settle() {
        Await(0);
        GiveBackRoom();
    }

    // Where the next write lands.
    off_t End() const { return end_; }

private:
    enum class Handed { yes, no, failed };

    bool SetDirect(bool on);
    bool Sync(off_t from, off_t size, unsigned flags, bool& done);
    bool WaitForOldest();
    Handed HandToWriter(const char* p, std::size_t size);
    bool StartWriters();
    bool Await(std::size_t left);
    bool StopHanding();
    bool GiveBackRoom();
    std::size_t Underway() const;

    int fd_;
    off_t start_;                 // the file's size before the first write
    off_t end_;                   // where the next write lands
    off_t roomEnd_ = 0;           // the room set aside for the writers' chunks ends here (the file's size meanwhile)
    bool direct_ = false;         // O_DIRECT is on for the descriptor
    bool directRefused_ = false;  // the filesystem or a write turned it down: the page cache from here on
    bool directWent_ = false;     // a direct write went through
    bool inMemory_ = false;       // tmpfs and the like: no writeback, nothing to drop
    bool rangeWriteback_ = true;  // cleared where the filesystem has no range writeback
    bool handing_ = false;        // chunks go to the writers (O_APPEND is off for the descriptor meanwhile)
    bool handingRefused_ = false; // no room set aside ahead, no threads, or a writer failed: one write at a time
    // The chunks that went through the page cache and were not waited for yet, oldest first.
    std::deque<std::pair<off_t, off_t>> inFlight_;
    std::shared_ptr<DirectWriters> writers_;  // made when the first chunk is handed over
};

// How many direct writes are under way at once at most, and how much each writes at most: two keep a device busy
// that takes the next write only once the last is done, and at half a chunk each no more of the fill is ahead of
// another program's read at the device than with one chunk's write (README, Performance).
inline constexpr int kDirectInFlight = 2;
inline constexpr std::size_t kDirectPiece = 512 * 1024;

// How many chunks' room is set aside at a time ahead of the writers: during a fill the file is up to this many
// chunks longer than what was written, given back at its end.
inline constexpr int kChunksSetAside = 32;

// Buffer, size and file end must be multiples of this for a direct write: a page, which covers every sector size
// in use (512 and 4096 bytes). A filesystem that asks for more turns the write down and gets the page cache.
inline constexpr std::size_t kDirectAlign = 4096;
static_assert(kDirectPiece % kDirectAlign == 0, "a piece of an aligned chunk starts and ends aligned");

}  // namespace plat
