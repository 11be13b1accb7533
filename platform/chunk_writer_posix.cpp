// How the chunks of a fill reach the device on POSIX: direct I/O where it is taken, else the page cache with
// bounded writeback; and the system calls it makes, in the table tests replace.
#include "platform/chunk_writer_posix.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include "platform/files_posix.h"

namespace plat {

namespace {

// Filesystems without range writeback (some FUSE and network ones) answer so; that is no failure.
bool RangeWritebackMissing(int error) { return error == EINVAL || error == ENOSYS || error == ESPIPE; }

#ifdef SYNC_FILE_RANGE_WRITE
constexpr unsigned kStartWrite = SYNC_FILE_RANGE_WRITE;
// Waits for what is on its way, starts what is still only in the page cache and waits for that too: afterwards the
// whole range is on the device, and a write error of those pages is reported here (and then by no later call).
constexpr unsigned kWriteAndWait = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
int SystemSyncFileRange(int fd, off_t from, off_t size, unsigned int flags) {
    return ::sync_file_range(fd, from, size, flags);
}
#else
// A system without the call: the flags' values do not matter, since every call answers ENOSYS.
constexpr unsigned kStartWrite = 1;
constexpr unsigned kWriteAndWait = 7;
int SystemSyncFileRange(int, off_t, off_t, unsigned int) {
    errno = ENOSYS;
    return -1;
}
#endif

int SystemFdatasync(int fd) { return ::fdatasync(fd); }

ssize_t SystemWrite(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }

int SystemSetDirect(int fd, bool on) {
#ifdef O_DIRECT
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return -1;
    return ::fcntl(fd, F_SETFL, on ? (flags | O_DIRECT) : (flags & ~O_DIRECT));
#else
    (void)fd;
    if (!on) return 0;
    errno = EINVAL;
    return -1;
#endif
}

uint32_t SystemFilesystemType(int fd) {
    struct statfs st {};
    return ::fstatfs(fd, &st) == 0 ? static_cast<uint32_t>(st.f_type) : 0;
}

// btrfs's own pair of calls (linux/btrfs.h): start a commit of the current transaction and wait for that one, which
// unlike syncfs() does not wait for every other program's data on the filesystem to be written first.
int SystemCommitFilesystem(int fd) {
#ifdef __linux__
    constexpr unsigned long kStartSync = 0x80089418;  // _IOR(0x94, 24, __u64)
    constexpr unsigned long kWaitSync = 0x40089416;   // _IOW(0x94, 22, __u64)
    std::uint64_t transaction = 0;
    if (::ioctl(fd, kStartSync, &transaction) != 0) return -1;
    return ::ioctl(fd, kWaitSync, &transaction);
#else
    (void)fd;
    errno = ENOTTY;
    return -1;
#endif
}

int TruncateTo(int fd, off_t end) {
    int result;
    do {
        result = ::ftruncate(fd, end);
    } while (result != 0 && errno == EINTR);
    return result;
}

// The range's pages are on the device by now: dropped from the cache, they leave room to the pages other programs
// will read again. The system drops whole pages only, so a range that starts inside a page starts at that page, which
// the chunk before it shares and which is on the device too; never before `floor`, the first whole page the fill
// wrote, so that the file's old content stays cached for whoever reads it.
void DropFromCache(int fd, off_t from, off_t to, off_t floor) {
#ifdef POSIX_FADV_DONTNEED
    static const off_t page = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096;
    floor = (floor + page - 1) / page * page;
    from = std::max(from / page * page, floor);
    if (to > from) ::posix_fadvise(fd, from, to - from, POSIX_FADV_DONTNEED);
#else
    (void)fd, (void)from, (void)to, (void)floor;
#endif
}

bool Aligned(const void* p, std::size_t size, off_t end) {
    return reinterpret_cast<std::uintptr_t>(p) % kDirectAlign == 0 && size % kDirectAlign == 0 &&
           static_cast<std::uint64_t>(end) % kDirectAlign == 0;
}

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // linux/mman.h, Linux 5.14
#endif

// The fill's chunk is memory the system handed out zeroed and nobody wrote: its pages are all the system's one zero
// page until written. A direct write pins the pages it reads, and pinning that page takes the system's slow way, page
// by page, at every write: a fifth of the CPU a fill takes, and time the device waits. So the chunk's pages are made
// the process's own once, before its first direct write, without writing them (a megabyte of memory from then on).
// Where the system cannot (before Linux 5.14), the writes go the slow way.
void OwnPagesOnce(const void* data, std::size_t size) {
    static std::atomic<const void*> owned{nullptr};
    if (owned.load() == data) return;
    ::madvise(const_cast<void*>(data), size, MADV_POPULATE_WRITE);
    owned = data;
}

// A disk too full for the write.
bool OutOfRoom(int error) { return error == ENOSPC || error == EDQUOT; }

}  // namespace

FileCalls& Files() {
    static FileCalls calls{&SystemSyncFileRange, &SystemFdatasync,      &SystemWrite,
                           &SystemSetDirect,     &SystemFilesystemType, &SystemCommitFilesystem};
    return calls;
}

ChunkWriter::ChunkWriter(int fd, off_t end) : fd_(fd), start_(end), end_(end) {
    const uint32_t type = Files().filesystemType(fd);
    inMemory_ = type == kTmpfsMagic || type == kRamfsMagic;
    commitsLate_ = type == kBtrfsMagic;
    // On tmpfs a direct write is a cached one by another name, and there is no writeback to bound.
    if (inMemory_) directRefused_ = true;
}

bool ChunkWriter::SetDirect(bool on) {
    if (Files().setDirect(fd_, on) == 0) {
        direct_ = on;
        return true;
    }
    if (!on) return false;
    // EINVAL: the filesystem takes no direct I/O (FUSE, network, tmpfs before Linux 6.6).
    directRefused_ = true;
    return true;
}

// Runs a range writeback call, again when a signal cut it short. False when it failed; a filesystem without range
// writeback turns it off for the file, which is no failure.
bool ChunkWriter::Sync(off_t from, off_t size, unsigned flags, bool& done) {
    done = false;
    if (!rangeWriteback_) return true;
    int result;
    do {
        result = Files().syncFileRange(fd_, from, size, flags);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        done = true;
        return true;
    }
    if (!RangeWritebackMissing(errno)) return false;
    rangeWriteback_ = false;
    inFlight_.clear();
    return true;
}

// Waits until the oldest chunk in flight is on the device, then drops it from the cache.
bool ChunkWriter::WaitForOldest() {
    const auto [from, to] = inFlight_.front();
    inFlight_.pop_front();
    bool done = false;
    if (!Sync(from, to - from, kWriteAndWait, done)) return false;
    // Without range writeback Finish's fdatasync does it all.
    if (done) DropFromCache(fd_, from, to, start_);
    return true;
}

bool ChunkWriter::LandOldest() { return inFlight_.empty() || WaitForOldest(); }

bool ChunkWriter::Write(const void* data, std::size_t size) {
    const std::size_t whole = size;
    const char* p = static_cast<const char*>(data);
    const off_t from = end_;
    bool cached = false;
    // How much one write asks for: the rest of the chunk, or a page once the disk is about full.
    std::size_t most = size;
    while (size > 0) {
        const std::size_t ask = std::min(size, most);
        const bool direct = !directRefused_ && Aligned(p, ask, end_);
        if (direct != direct_ && !SetDirect(direct)) return false;
        if (direct_) OwnPagesOnce(data, whole);
        const ssize_t n = Files().write(fd_, p, ask);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A filesystem that opens for direct I/O but turns a write down (an alignment it wants and we cannot
            // know): the same bytes through the page cache.
            if (errno == EINVAL && direct_) {
                directRefused_ = true;
                continue;
            }
            // A disk about full fails a write that does not fit whole, direct or not, while a page still finds
            // room: the part of the chunk that fits goes in a page at a time.
            if (OutOfRoom(errno) && most > kDirectAlign) {
                most = kDirectAlign;
                continue;
            }
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        cached = cached || !direct_;
        p += n;
        size -= static_cast<std::size_t>(n);
        end_ += n;
        // With O_APPEND the write went to the file's end, which is where the fill counts it unless another program
        // cut the file short or wrote to it meanwhile: then the fill's count no longer says what the file holds.
        const off_t landed = ::lseek(fd_, 0, SEEK_CUR);
        if (landed != end_) {
            end_ = landed < 0 ? end_ : landed;
            errno = ESTALE;
            return false;
        }
    }
    if (!cached || inMemory_ || end_ == from) return true;
    // Sent on its way now rather than when the page cache is full, so that the device stays busy while the next
    // chunks are written; then the oldest is waited for and dropped once kChunksInFlight are on their way.
    bool started = false;
    if (!Sync(from, end_ - from, kStartWrite, started)) return false;
    if (!started) return true;
    inFlight_.emplace_back(from, end_);
    while (inFlight_.size() >= static_cast<std::size_t>(kChunksInFlight))
        if (!WaitForOldest()) return false;
    return true;
}

bool ChunkWriter::CutBack(off_t end) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return false;
    if (st.st_size > end) {
        while (!inFlight_.empty() && inFlight_.back().first >= end) inFlight_.pop_back();
        if (!inFlight_.empty()) inFlight_.back().second = std::min(inFlight_.back().second, end);
        if (TruncateTo(fd_, end) != 0) return false;
    }
    end_ = std::min<off_t>(st.st_size, end);
    return true;
}

bool ChunkWriter::Finish() {
    while (!inFlight_.empty())
        if (!WaitForOldest()) return false;
    // Also the file's new size and the device's own cache where it has one; and where the filesystem has no range
    // writeback, all of the data: then this is the only call that sees a late write error, and it must count.
    int result;
    do {
        result = Files().fdatasync(fd_);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return false;
    if (!rangeWriteback_ && !inMemory_) DropFromCache(fd_, start_, end_, start_);
    // The data is on the device: a commit that cannot be had only leaves the drive's free space behind for a while.
    if (commitsLate_) Files().commitFilesystem(fd_);
    return true;
}

}  // namespace plat
