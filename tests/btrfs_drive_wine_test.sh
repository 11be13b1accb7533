#!/usr/bin/env bash
# Runs a Windows test program under Wine with a btrfs drive of its own: a loop device of the test's own, mounted in
# a mount namespace of the test's own and linked as q: in a Wine prefix that no other test uses, whose server runs in
# that namespace too. The program finds the letter in KORRIMEL_BTRFS_DRIVE. Skipped, with the reason, where that
# cannot be had (not root, no loop device, no mkfs.btrfs, a kernel without btrfs).
# Usage: btrfs_drive_wine_test.sh PREFIX program.exe [arguments...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/harness.sh"
need_private_mounts "$0" "$@"
require_tools wine wineserver losetup mkfs.btrfs
use_wine_prefix "$1"  # made on first use
shift
letter=q dir="" device=""
cleanup() {
  end_wine_server
  rm -f "$WINEPREFIX/dosdevices/$letter:"
  [ -n "$dir" ] || return 0
  umount "$dir/drive" 2>/dev/null || true
  [ -n "$device" ] && losetup -d "$device"
  rm -rf "$dir"
}
trap cleanup EXIT

rm -f "$WINEPREFIX/dosdevices/$letter:"  # left by a run that was killed
# A server of this prefix that runs outside the namespace (left from an earlier start) would not see the mount.
end_wine_server
dir="$(mktemp -d)"
# Sparse: only what the filesystem and the test write takes room on the disk.
truncate -s 1G "$dir/image"
device="$(losetup --find --show "$dir/image" 2>/dev/null)" || { echo "SKIP: no loop device to be had here"; exit 77; }
mkfs.btrfs -q "$device" >/dev/null
mkdir "$dir/drive"
mount -t btrfs "$device" "$dir/drive" 2>/dev/null || { echo "SKIP: this kernel mounts no btrfs"; exit 77; }
# The first writes to a new btrfs need room for data allocated on the device, and a flush then commits the whole
# transaction, as no later flush does: that is done here, so that the program's flushes meet btrfs as a drive in use.
dd if=/dev/zero of="$dir/drive/settle" bs=1M count=128 conv=fsync status=none
rm "$dir/drive/settle"
sync -f "$dir/drive"
ln -s "$dir/drive" "$WINEPREFIX/dosdevices/$letter:"
export KORRIMEL_BTRFS_DRIVE="$letter"
status=0
"$here/../cmake/wine-run" "$@" || status=$?
exit "$status"
