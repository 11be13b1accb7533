// How the chunks of a fill reach the device on POSIX: direct I/O where it is taken, else the page cache with
// bounded writeback; and the system calls it makes, in the table tests replace.
#include "platform/chunk_writer_posix.h"

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/files_posix.h"
#include "platform/threads.h"

#ifndef TMPFS_MAGIC
#define TMPFS_MAGIC 0x01021994  // linux/magic.h
#endif
#ifndef RAMFS_MAGIC
#define RAMFS_MAGIC 0x858458f6
#endif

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

ssize_t SystemWriteAt(int fd, const void* data, std::size_t size, off_t at) { return ::pwrite(fd, data, size, at); }

int SystemAllocate(int fd, off_t from, off_t size) {
#ifdef __linux__
    return ::fallocate(fd, 0, from, size);
#else
    (void)fd, (void)from, (void)size;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

// O_APPEND on or off: a write handed to a writer lands where pwrite says only without it.
bool SetAppend(int fd, bool on) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, on ? (flags | O_APPEND) : (flags & ~O_APPEND)) == 0;
}

int TruncateTo(int fd, off_t end) {
    int result;
    do {
        result = ::ftruncate(fd, end);
    } while (result != 0 && errno == EINTR);
    return result;
}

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

bool IsInMemory(int fd) {
    struct statfs st {};
    if (::fstatfs(fd, &st) != 0) return false;
    const auto type = static_cast<std::uint32_t>(st.f_type);
    return type == TMPFS_MAGIC || type == RAMFS_MAGIC;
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

}  // namespace

FileCalls& Files() {
    static FileCalls calls{&SystemSyncFileRange, &SystemFdatasync, &SystemWrite, &SystemWriteAt,
                           &SystemAllocate,      &SystemSetDirect, &IsInMemory};
    return calls;
}

// The pieces of chunks handed to the writers, shared with the writers' threads. A writer takes the oldest piece that
// no other has taken, writes it and marks it done; the drive's thread takes the done ones off from the front, in
// order.
struct DirectWriters {
    struct Piece {
        off_t at;
        const char* data;
        std::size_t size;
        bool taken = false, done = false;
        off_t written = 0;  // how much of it went in before a failure
        int error = 0;      // errno of the failure, 0 when it all went in
    };
    explicit DirectWriters(int fd) : fd(fd) {}
    const int fd;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Piece> pieces;  // oldest first; a writer holds on to its own (a deque's ends move no other element)
    bool leave = false;        // the file's writer is gone: end once nothing is left to take

    bool AllDone() const {
        return std::all_of(pieces.begin(), pieces.end(), [](const Piece& c) { return c.done; });
    }
};

namespace {

// Writes one piece whole at its place, again where a signal cut it short or it went in part of the way.
void WriteAt(int fd, const char* data, std::size_t size, off_t at, off_t& written, int& error) {
    while (static_cast<std::size_t>(written) < size) {
        const ssize_t n = Files().writeAt(fd, data + written, size - static_cast<std::size_t>(written), at + written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            return;
        }
        written += n;
    }
}

void WriterBody(void* arg) {
    const std::shared_ptr<DirectWriters> w = std::move(*static_cast<std::shared_ptr<DirectWriters>*>(arg));
    delete static_cast<std::shared_ptr<DirectWriters>*>(arg);
    std::unique_lock<std::mutex> lock(w->mutex);
    for (;;) {
        const auto next = std::find_if(w->pieces.begin(), w->pieces.end(), [](const auto& c) { return !c.taken; });
        if (next == w->pieces.end()) {
            if (w->leave) return;
            w->changed.wait(lock);
            continue;
        }
        auto& piece = *next;
        piece.taken = true;
        lock.unlock();
        off_t written = 0;
        int error = 0;
        WriteAt(w->fd, piece.data, piece.size, piece.at, written, error);
        lock.lock();
        piece.written = written;
        piece.error = error;
        piece.done = true;
        w->changed.notify_all();
    }
}

}  // namespace

ChunkWriter::ChunkWriter(int fd, off_t end) : fd_(fd), start_(end), end_(end), inMemory_(Files().inMemory(fd)) {
    // On tmpfs a direct write is a cached one by another name, and there is no writeback to bound.
    if (inMemory_) directRefused_ = true;
}

ChunkWriter::~ChunkWriter() {
    if (!writers_) return;
    const std::lock_guard<std::mutex> lock(writers_->mutex);
    writers_->leave = true;
    writers_->changed.notify_all();
}

// Starts the writers' threads, which take no signal (threads.h). False when the system gives none: then whichever
// started ends again, and the chunks are written one at a time.
bool ChunkWriter::StartWriters() {
    writers_ = std::make_shared<DirectWriters>(fd_);
    for (int i = 0; i < kDirectInFlight; ++i) {
        auto* arg = new std::shared_ptr<DirectWriters>(writers_);
        if (!StartThread(&WriterBody, arg)) {
            delete arg;
            const std::lock_guard<std::mutex> lock(writers_->mutex);
            writers_->leave = true;
            writers_->changed.notify_all();
            return false;
        }
    }
    return true;
}

// Hands an aligned chunk to the writers in pieces of kDirectPiece, each once fewer than kDirectInFlight are at work,
// with room for it set aside at the file's end first: a full disk shows here, at once, as with a write of its own.
// `no` when it must be written one at a time instead (the writers are then idle), `failed` when an earlier chunk's
// write failed.
ChunkWriter::Handed ChunkWriter::HandToWriter(const char* p, std::size_t size) {
    if (!handing_) {
        if (!writers_ && !StartWriters()) {
            handingRefused_ = true;
            return Handed::no;
        }
        // O_DIRECT stays on: the direct write before this one set it.
        if (!SetAppend(fd_, false)) {
            handingRefused_ = true;
            return Handed::no;
        }
        handing_ = true;
    }
    if (!Await(kDirectInFlight - 1)) return Handed::failed;
    // Room for kChunksSetAside chunks at a time: the filesystem waits for every direct write under way before it
    // sets room aside or makes the file longer, so doing it for each chunk would leave one write at a time.
    int result = 0;
    const off_t room = static_cast<off_t>(size) * kChunksSetAside;
    if (end_ + static_cast<off_t>(size) > roomEnd_) {
        do {
            result = Files().allocate(fd_, end_, room);
        } while (result != 0 && errno == EINTR);
        if (result == 0) roomEnd_ = end_ + room;
    }
    if (result != 0) {
        // Not that much room left (the disk is about full), or a filesystem that cannot set room aside: from here
        // on the chunks are written one at a time, and a full disk leaves the part of a chunk that fitted. A call
        // that failed half way may have made the file longer already.
        handingRefused_ = true;
        roomEnd_ = std::max(roomEnd_, end_ + room);
        return StopHanding() ? Handed::no : Handed::failed;
    }
    for (std::size_t at = 0; at < size; at += kDirectPiece) {
        if (at > 0 && !Await(kDirectInFlight - 1)) return Handed::failed;
        const std::size_t piece = std::min(kDirectPiece, size - at);
        {
            const std::lock_guard<std::mutex> lock(writers_->mutex);
            writers_->pieces.push_back({end_, p + at, piece});
            writers_->changed.notify_all();
        }
        end_ += static_cast<off_t>(piece);
    }
    return Handed::yes;
}

// Waits until at most `left` pieces are with the writers, oldest first. False when one of them failed: then every
// other is waited for too, the file is cut back to where the failed one stopped (the pieces after it go with the
// rest), and the chunks are written one at a time from there.
bool ChunkWriter::Await(std::size_t left) {
    if (!writers_) return true;
    DirectWriters& w = *writers_;
    std::unique_lock<std::mutex> lock(w.mutex);
    for (;;) {
        while (!w.pieces.empty() && w.pieces.front().done) {
            const DirectWriters::Piece failed = w.pieces.front();
            if (failed.error == 0) {
                w.pieces.pop_front();
                continue;
            }
            w.changed.wait(lock, [&w] { return w.AllDone(); });
            w.pieces.clear();
            lock.unlock();
            handingRefused_ = true;
            StopHanding();
            if (TruncateTo(fd_, failed.at + failed.written) == 0) end_ = roomEnd_ = failed.at + failed.written;
            errno = failed.error;
            return false;
        }
        if (w.pieces.size() <= left) return true;
        w.changed.wait(lock);
    }
}

// Back to one write at a time, at the file's end: every writer idle, the room not written given back (a write with
// O_APPEND lands after it), O_APPEND on again.
bool ChunkWriter::StopHanding() {
    if (!handing_) return true;
    if (Underway() > 0 && !Await(0)) return false;
    if (!GiveBackRoom() || !SetAppend(fd_, true)) return false;
    handing_ = false;
    return true;
}

// Cuts the file back to what was written, where room was set aside past it; every writer idle.
bool ChunkWriter::GiveBackRoom() {
    if (roomEnd_ <= end_) return true;
    if (TruncateTo(fd_, end_) != 0) return false;
    roomEnd_ = end_;
    return true;
}

std::size_t ChunkWriter::Underway() const {
    if (!writers_) return 0;
    const std::lock_guard<std::mutex> lock(writers_->mutex);
    return writers_->pieces.size();
}

bool ChunkWriter::Busy() const {
    if (!writers_) return false;
    const std::lock_guard<std::mutex> lock(writers_->mutex);
    return !writers_->AllDone();
}

bool ChunkWriter::InFlight() const { return !inFlight_.empty() || Underway() > 0; }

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

bool ChunkWriter::LandOldest() {
    if (!inFlight_.empty()) return WaitForOldest();
    const std::size_t underway = Underway();
    return underway == 0 || Await(underway - 1);
}

bool ChunkWriter::Write(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    // Once a direct write went through, the next aligned chunks go to the writers.
    if (directWent_ && !handingRefused_ && !directRefused_ && size > 0 && Aligned(p, size, end_)) {
        switch (HandToWriter(p, size)) {
            case Handed::yes: return true;
            case Handed::failed: return false;
            case Handed::no: break;
        }
    } else if (!StopHanding()) {
        return false;
    }
    const off_t from = end_;
    bool cached = false;
    while (size > 0) {
        const bool direct = !directRefused_ && Aligned(p, size, end_);
        if (direct != direct_ && !SetDirect(direct)) return false;
        const ssize_t n = Files().write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A filesystem that opens for direct I/O but turns a write down (an alignment it wants and we cannot
            // know): the same bytes through the page cache.
            if (errno == EINVAL && direct_) {
                directRefused_ = true;
                continue;
            }
            return false;
        }
        if (n == 0) return false;
        cached = cached || !direct_;
        directWent_ = directWent_ || direct_;
        p += n;
        size -= static_cast<std::size_t>(n);
        end_ += n;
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
    // A write that failed after `end` only took off what is cut anyway.
    if (!Await(0) && end_ < end) return false;
    if (!GiveBackRoom()) return false;
    if (end >= end_) return true;
    while (!inFlight_.empty() && inFlight_.back().first >= end) inFlight_.pop_back();
    if (!inFlight_.empty()) inFlight_.back().second = std::min(inFlight_.back().second, end);
    if (TruncateTo(fd_, end) != 0) return false;
    end_ = end;
    return true;
}

bool ChunkWriter::Finish() {
    if (!Await(0) || !GiveBackRoom()) return false;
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
    return true;
}

}  // namespace plat
