// Windows only: making a filesystem count what has been written to it in the free space it reports.
#pragma once

#include <string>

namespace plat {

// Makes the filesystem that holds `path` (a file or folder on a drive, "q:\X.BIN") report the free space that is
// left after what has been written and flushed there, before it returns: true once it does. Windows counts a file's
// clusters as they are allocated, so there it does nothing. Under Wine the drive is a folder of the host, and btrfs
// there reports its free space as of its last transaction commit (up to 30 s back), which no flush commits: this runs
// the host's `sync -f` on the path (syncfs, which commits it) and waits for it; false where that cannot be had. It
// waits as long as the filesystem takes, so it is asked on the drive's thread, after the file's flush.
bool CommitVolumeOf(const std::string& path);

}  // namespace plat
