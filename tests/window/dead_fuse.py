#!/usr/bin/env python3
# Mounts a FUSE filesystem whose server never answers, as a network share does whose server has gone: every
# question to it waits until this process ends. Prints "mounted" once the mount is there. Needs root.
import ctypes
import os
import signal
import sys

target = sys.argv[1]
fd = os.open("/dev/fuse", os.O_RDWR)
libc = ctypes.CDLL(None, use_errno=True)
options = f"fd={fd},rootmode=40000,user_id=0,group_id=0".encode()
if libc.mount(b"dead", target.encode(), b"fuse.dead", 0, options) != 0:
    sys.exit(f"mount: {os.strerror(ctypes.get_errno())}")
print("mounted", flush=True)
# Nothing is ever read from the device; ending the process closes it, and the waiting questions fail then.
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
while True:
    signal.pause()
