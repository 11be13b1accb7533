#!/usr/bin/env bash
# Starts the built program on a virtual X server and uses it as a person would: the window's place and size, the
# help text and the report read back through the clipboard, typing into the pane, then the close request.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../harness.sh"
enter_private_mounts "$0" "$@"
program="$(realpath "$1")"
. "$here/pane_checks.sh"
for tool in xdotool xclip xwininfo; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (tools/install-deps installs it)"; exit 77; }
done
work="$(mktemp -d)"
drive="$work/drive"
own_drive=""
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  [ -n "$own_drive" ] && umount -l "$drive" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The program starts in $drive, so that is the drive it reports on: where allowed a tmpfs of this test's own
# (4.5 GB, above the 4 GB wrap) that nothing else writes to, so that its free space holds still meanwhile.
mkdir "$drive"
if own_drive_mount "$drive" $((4608 * 1048576)); then own_drive=1; fi

start_virtual_x "$work" || exit 1

# From a scratch folder, so nothing the program might write lands anywhere else; its filesystem is the drive
# the program starts on, so TMPDIR must be on one that holds user files (not /dev/shm or /run). What the
# program prints goes beside that folder, not onto its drive.
(cd "$drive" && exec env -u QT_QPA_PLATFORM "$program") >"$work/app.log" 2>&1 &
app=$!
wait_for_window || { cat "$work/app.log"; exit 1; }
sleep 0.5

geometry() {
  xwininfo -id "$window" |
    awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x","y","w","h}'
}
at_its_place() { [ "$(geometry)" = "227,107,726,427" ]; }
wait_for 5 at_its_place || { echo "window at $(geometry), expected 227,107,726,427"; exit 1; }

# The pane starts below the 81-row top panel; Test is the button at 8,16 (161x25) in the top panel.
pane_x=500 pane_y=400 test_x=315 test_y=135
read_pane "$pane_x" "$pane_y" '^Hi,$' '^ $'
check_help_text

# The drive is the current directory's: the report's 64-bit figure is what statvfs gives for that folder.
report_matches_free_space "$pane_x" "$pane_y" "$test_x" "$test_y" "$drive" || exit 1
kill -0 "$app" || { echo "the program ended early"; cat "$work/app.log"; exit 1; }

python3 "$here/x11_close.py" "$window"
ended() { ! kill -0 "$app" 2>/dev/null; }
wait_for 30 ended || { echo "the program did not end after the close"; exit 1; }
status=0
wait "$app" || status=$?
app=""
[ "$status" -eq 0 ] || { echo "exit status $status"; cat "$work/app.log"; exit 1; }
[ -z "$(ls -A "$drive")" ] || { echo "unexpected files: $(ls -A "$drive")"; exit 1; }
if [ -n "$own_drive" ]; then where="a drive of its own"; else where="the disk of $work"; fi
echo "ok: the report counted $report_free_bytes free bytes on $where"
