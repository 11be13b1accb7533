// POSIX only: the system calls behind WriteAll's writeback and FlushFile, in a table of their own so that tests can
// make them fail or watch what is waited for.
#pragma once

#include <sys/types.h>

#include <functional>

namespace plat {

// Shaped like Linux's sync_file_range and fdatasync: 0 on success, -1 with errno set on failure. The system's own
// unless a test put another in. Where the system has no range writeback at all, syncFileRange answers ENOSYS, as a
// filesystem without it answers EINVAL.
struct FileCalls {
    std::function<int(int fd, off_t from, off_t size, unsigned int flags)> syncFileRange;
    std::function<int(int fd)> fdatasync;
};

// The process's one table.
FileCalls& Files();

// How many chunks a fill keeps on their way to the device at most: after each chunk's write the one this many
// chunks before it is waited for. See files_posix.cpp for why this many.
inline constexpr int kChunksInFlight = 32;

}  // namespace plat
