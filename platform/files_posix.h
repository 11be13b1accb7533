// POSIX only: the system calls of the chunk writer, in a table of their own so that tests can make them fail, turn
// direct I/O down or watch what is waited for.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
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
    // Turns direct I/O (O_DIRECT) on or off for the descriptor, as fcntl's F_SETFL does: 0 on success, -1 with errno
    // EINVAL where the filesystem takes no direct I/O.
    std::function<int(int fd, bool on)> setDirect;
    // The kind of filesystem the file lies on, as fstatfs tells it (f_type), 0 where it cannot be told.
    std::function<uint32_t(int fd)> filesystemType;
    // Has the file's filesystem commit what it holds of its own (btrfs's transaction, which its free space waits
    // for), without waiting for other files' data: 0 on success, -1 with errno set.
    std::function<int(int fd)> commitFilesystem;
};

// The process's one table.
FileCalls& Files();

// How many chunks a fill keeps in the page cache at most where they go through it: once this many are on their way
// to the device, the oldest is waited for and dropped. 32 MB queued keeps the device busy through a repaint of the
// window and is about 1.6 s of waiting at the end of a fill on a 20 MB/s USB stick.
inline constexpr int kChunksInFlight = 32;

// The filesystems the chunk writer tells apart (linux/magic.h).
inline constexpr uint32_t kTmpfsMagic = 0x01021994;
inline constexpr uint32_t kRamfsMagic = 0x858458f6;
inline constexpr uint32_t kBtrfsMagic = 0x9123683e;

}  // namespace plat
