#!/usr/bin/env bash
# Runs a Windows test program under Wine with a drive of its own where allowed: a tmpfs that nothing else writes to,
# mounted in a mount namespace of the test's own and mapped to a letter of a Wine prefix that no other test uses,
# whose server runs inside that namespace too (the server, not only the program, opens the files). The program
# finds the letter in KORRIMEL_OWN_DRIVE and the drive's free bytes, as statfs counts them, in
# KORRIMEL_OWN_DRIVE_FREE. Elsewhere (not root) it runs in that prefix as it is, without them.
# Usage: wine_on_own_drive.sh PREFIX program.exe [arguments...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/harness.sh"
enter_private_mounts "$0" "$@"
use_wine_prefix "$1"  # made on first use
shift
letter=q drive=""
cleanup() {
  # The program has ended: nothing of this prefix is left running, and the mount goes with the namespace.
  end_wine_server
  rm -f "$WINEPREFIX/dosdevices/$letter:"
  if [ -n "$drive" ]; then
    umount -l "$drive" 2>/dev/null || true
    rmdir "$drive"
  fi
}
trap cleanup EXIT

rm -f "$WINEPREFIX/dosdevices/$letter:"  # left by a run that was killed
if [ -n "$own_mounts" ]; then
  # A server of this prefix that runs outside the namespace (left from an earlier start) would not see the mount.
  end_wine_server
  drive="$(mktemp -d)"
  # Above 4 GB and not a multiple of it, so that the wrapped figure differs from the 64-bit one.
  if own_drive_mount "$drive" $(((4096 + 333) * 1048576)); then
    ln -s "$drive" "$WINEPREFIX/dosdevices/$letter:"
    KORRIMEL_OWN_DRIVE_FREE="$(stat -f -c '%a %S' "$drive" | awk '{ printf "%.0f\n", $1 * $2 }')"
    export KORRIMEL_OWN_DRIVE="$letter" KORRIMEL_OWN_DRIVE_FREE
  fi
fi
status=0
"$here/../cmake/wine-run" "$@" || status=$?
exit "$status"
