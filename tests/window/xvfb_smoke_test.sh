#!/usr/bin/env bash
# Starts the built program on a virtual X server and uses it as a person would: the window's place and size, the
# help text and the report read back through the clipboard, typing into the pane, then the close request.
set -euo pipefail
here="$(dirname "$(realpath "$0")")"
. "$here/pane_checks.sh"
begin_window_test "$@"
program="$(realpath "$1")"
drive="$work/drive"
own_drive=""

# The program starts in $drive, so that is the drive it reports on: where allowed a tmpfs of this test's own
# (4.5 GB, above the 4 GB wrap) that nothing else writes to, so that its free space holds still meanwhile.
mkdir "$drive"
if own_drive_mount "$drive" $((4608 * 1048576)); then own_drive=1; fi

start_virtual_x "$work" || exit 1

# From a scratch folder, so nothing the program might write lands anywhere else; its filesystem is the drive
# the program starts on, so TMPDIR must be on one that holds user files (not /dev/shm or /run). What the
# program prints goes beside that folder, not onto its drive.
start_app "$drive" "$program"
control_point Button2
test_x="$point_x" test_y="$point_y"

geometry() {
  xwininfo -id "$window" |
    awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x","y","w","h}'
}
at_its_place() { [ "$(geometry)" = "227,107,726,427" ]; }
wait_for 10 at_its_place || fail "window at $(geometry), expected 227,107,726,427"
read_pane "$pane_x" "$pane_y" '^Hi,$' '^ $'
check_help_text || fail "the help text"

# The drive is the current directory's: the report's 64-bit figure is what statvfs gives for that folder.
report_matches_free_space "$pane_x" "$pane_y" "$test_x" "$test_y" "$drive" || fail "the report"
close_and_check
[ -z "$(ls -A "$drive")" ] || fail "unexpected files: $(ls -A "$drive")"
if [ -n "$own_drive" ]; then where="a drive of its own"; else where="the disk of $work"; fi
echo "ok: the report counted $report_free_bytes free bytes on $where"
