// POSIX only: the system calls behind WriteAll and FlushFile (the chunk writer's), in a table of their own so that
// tests can make them fail, turn direct I/O down or watch what is waited for.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>

namespace plat {

// Shaped like Linux's sync_file_range and fdatasync: 0 on success, -1 with errno set on failure. The system's own
// unless a test put another in. Where the system has no range writeback at all, syncFileRange answers ENOSYS, as a
// filesystem without it answers EINVAL.
struct FileCalls {
    std::function<int(int fd, off_t from, off_t size, unsigned int flags)> syncFileRange;
    std::function<int(int fd)> fdatasync;
    // Shaped like write.
    std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
    // Shaped like pwrite; called by the chunk writer's own threads, two at a time.
    std::function<ssize_t(int fd, const void* data, std::size_t size, off_t at)> writeAt;
    // Sets room aside for [from, from + size) and makes the file that long where it is shorter, as fallocate does
    // with no flags: 0 on success, -1 with errno set (ENOSPC: no room; EOPNOTSUPP: the filesystem cannot).
    std::function<int(int fd, off_t from, off_t size)> allocate;
    // Turns direct I/O (O_DIRECT) on or off for the descriptor, as fcntl's F_SETFL does: 0 on success, -1 with errno
    // EINVAL where the filesystem takes no direct I/O.
    std::function<int(int fd, bool on)> setDirect;
    // Whether the file lies on a filesystem in memory (tmpfs), where the page cache is the drive itself.
    std::function<bool(int fd)> inMemory;
};

// The process's one table.
FileCalls& Files();

// How many chunks a fill keeps in the page cache at most where they go through it: once this many are on their way
// to the device, the oldest is waited for and dropped. 32 MB queued keeps the device busy through a repaint of the
// window and is about 1.6 s of waiting at the end of a fill on a 20 MB/s USB stick (README, Performance).
inline constexpr int kChunksInFlight = 32;

}  // namespace plat
