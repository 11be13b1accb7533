#!/usr/bin/env python3
# Mounts a FUSE view of a folder whose server answers every question late, as a busy share server does: statfs
# after STATFS seconds, a write (128 KB at most) after WRITE seconds, every other call after CALL seconds. Prints
# "mounted" once the mount is there and serves until SIGTERM. Needs root and python3-fusepy.
# Usage: slow_fuse.py MOUNTPOINT FOLDER STATFS CALL WRITE
import errno
import os
import sys
import threading
import time

from fusepy import FUSE, FuseOSError, Operations


class Slow(Operations):
    def __init__(self, root, delays):
        self.root = root
        self.statfs_delay, self.call_delay, self.write_delay = delays

    def __call__(self, op, *args):
        if op == "statfs":
            time.sleep(self.statfs_delay)
        elif op == "write":
            time.sleep(self.write_delay)
        elif op not in ("init", "destroy"):
            time.sleep(self.call_delay)
        try:
            return super().__call__(op, *args)
        except OSError as e:
            raise FuseOSError(e.errno or errno.EIO)

    def _at(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def access(self, path, mode):
        if not os.access(self._at(path), mode):
            raise FuseOSError(errno.EACCES)

    def getattr(self, path, fh=None):
        st = os.lstat(self._at(path))
        return {k: getattr(st, k) for k in ("st_mode", "st_nlink", "st_uid", "st_gid", "st_size", "st_atime",
                                            "st_mtime", "st_ctime", "st_blocks")}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._at(path))

    def statfs(self, path):
        st = os.statvfs(self._at(path))
        return {k: getattr(st, k) for k in ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree",
                                            "f_files", "f_flag", "f_frsize", "f_namemax")}

    def create(self, path, mode, fi=None):
        return os.open(self._at(path), os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)

    def open(self, path, flags):
        return os.open(self._at(path), flags & ~(os.O_DIRECT | os.O_NONBLOCK))

    def write(self, path, data, offset, fh):
        return os.pwrite(fh, data, offset)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def truncate(self, path, length, fh=None):
        os.truncate(self._at(path), length)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        os.fdatasync(fh)
        return 0

    def release(self, path, fh):
        os.close(fh)
        return 0

    def unlink(self, path):
        os.unlink(self._at(path))

    def utimens(self, path, times=None):
        os.utime(self._at(path), times)


def main():
    mountpoint, folder = sys.argv[1], sys.argv[2]
    delays = [float(a) for a in sys.argv[3:6]]

    def say_when_mounted():
        while not os.path.ismount(mountpoint):
            time.sleep(0.05)
        print("mounted", flush=True)

    threading.Thread(target=say_when_mounted, daemon=True).start()
    FUSE(Slow(folder, delays), mountpoint, foreground=True, nothreads=False, allow_other=True,
         default_permissions=True, big_writes=True, max_write=131072)


if __name__ == "__main__":
    main()
