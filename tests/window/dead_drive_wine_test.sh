#!/usr/bin/env bash
# The Windows program under Wine beside a drive whose filesystem never answers (a FUSE mount whose server is gone):
# the window appears, a Test on the healthy drive (a tmpfs of the test's own) works, a Test on the dead drive gives
# -1 and the error line within the bound with the window handling keys meanwhile, a fill on it ends in "... ERROR",
# the healthy drive still reports, and opening the drive list does not block. Everything runs in a private mount
# namespace (needs root and /dev/fuse); skipped elsewhere.
# Usage: dead_drive_wine_test.sh korrimel.exe PREFIX
# PREFIX is a Wine prefix for this test alone (made on first use): its dosdevices get links of the test's own.
#
# What Wine itself does with such a mount, and how the test keeps out of it (Wine 8):
# - The drive's letter points at a live folder when the program starts and is turned to the dead mount only once
#   the window is up. Linked to the dead mount before, no Wine process gets going: ntdll's start-up, before any code
#   of the program runs, turns the Unix working folder into a DOS path (find_drive_rootA), and for that stat()s every
#   link in $WINEPREFIX/dosdevices on the main thread (get_drives_info); the stat of the dead link never returns.
# - The dead mount is one that never answered anything, not a live one whose server is stopped (bindfs and SIGSTOP,
#   as stuck_share_test.sh does on Linux): with the root's attributes still in the kernel's cache, the program's
#   name lookup of the drive's root passes, and the Wine server itself then waits in its open() of that root
#   (openat of dosdevices/<letter>:/ with O_RDONLY|O_NONBLOCK, for the drive thread's GetDiskFreeSpaceA); the
#   server is one thread for every process of the prefix, so every call of the window's thread into it waits too.
# - The label that the drive list reads on each drive's thread waits for the dead mount on the healthy drives too:
#   GetVolumeInformationW on "C:\", "Q:\" and "Z:\", each in its NtOpenFile of the drive's root, where one of
#   them stat()s the dead mount's own Unix path and the others wait on a lock (a futex) inside it. From the first list
#   opened with the mount there, those drives' later questions therefore fail at once (the list shows them without
#   labels, a Test on them says -1) until the mount goes; GetDiskFreeSpaceA on Q:\ does not wait. So the healthy
#   drive is picked again from the closed list by keyboard, which reads no labels, and the list is opened last.
set -euo pipefail
here="$(dirname "$(realpath "$0")")"
. "$here/pane_checks.sh"
begin_window_test --own-mounts "$@"
require_tools Xvfb xdpyinfo python3 wine wineserver
[ -c /dev/fuse ] || { echo "SKIP: no /dev/fuse here"; exit 77; }
program="$(realpath "$1")"
prefix="$2"
chmod 755 "$work"

server=""
cleanup() {
  # The dead mount's server first: ending it lets go whatever of Wine still waits on the mount.
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  [ -n "${app:-}" ] && kill -KILL "$app" 2>/dev/null || true
  [ -n "${WINEPREFIX:-}" ] && { wineserver -k 2>/dev/null || true; }
  umount -l "$work/dead" 2>/dev/null || true
  for letter in q s; do rm -f "${WINEPREFIX:-/nonexistent}/dosdevices/$letter:"; done
  end_window_test
}
trap cleanup EXIT

use_wine_prefix "$prefix"
# The prefix's server opens the files, so it must run in this namespace: one left from an earlier start would not
# see the mounts.
wineserver -k 2>/dev/null || true
wineserver -w
for letter in q s; do rm -f "$WINEPREFIX/dosdevices/$letter:"; done  # left by a run that was killed

# q: the healthy drive, the program's own; s: a plain folder until the window is up.
mkdir "$work/live" "$work/plain" "$work/dead"
own_drive_mount "$work/live" $((64 * 1048576))
own_drive=1  # nothing else writes to it: its free space holds still
ln -s "$work/live" "$WINEPREFIX/dosdevices/q:"
ln -s "$work/plain" "$WINEPREFIX/dosdevices/s:"

start_virtual_x "$work" || exit 1
(cd "$work/live" && exec wine "$program") >"$work/app.log" 2>&1 &
app=$!
wait_for_window || fail "no window"
# Wine draws the frame inside the X window (the prefix leaves its windows unmanaged): the 726x427 client area at
# 96 dpi sits in it with a frame as wide on the left, right and bottom (the smoke test checks that layout).
read -r wx wy ww wh < <(xwininfo -id "$window" |
  awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
frame=$(((ww - 726) / 2))
cx=$((wx + frame)) cy=$((wy + wh - frame - 427))
# Screen points of the controls, from their places in the layout.
at() { echo "$((cx + $1)) $((cy + $2))"; }
read -r pane_x pane_y <<<"$(at 363 250)"
read -r test_x test_y <<<"$(at 88 28)"
read -r combo_x combo_y <<<"$(at 248 28)"
read_pane "$pane_x" "$pane_y" '^Hi,$'
[ "${pane_lines[0]-}" = "Hi," ] || { print_pane; fail "the window does not handle input"; }

# --- The healthy drive reports. ---
report_matches_free_space "$pane_x" "$pane_y" "$test_x" "$test_y" "$work/live" available ||
  fail "no report on the healthy drive"

# --- s: picked from the list while it answers, then turned to a mount that never answers. ---
# The program handles the keys after the click that opens the list, in the order sent. What a report or a fill then
# does shows which drive was picked.
xdotool mousemove "$combo_x" "$combo_y" click 1 type s
xdotool key Return
read_pane "$pane_x" "$pane_y" '^-{12}$' '^(MAXIMUM SIZE FOR BDE-TEMPFILES .*)?$'
python3 "$here/dead_fuse.py" "$work/dead" >"$work/fuse.out" 2>"$work/fuse.log" &
server=$!
wait_for 10 grep -q mounted "$work/fuse.out" || fail "the dead FUSE mount did not come up"
# Removed and made anew: ln -f would stat() the dead mount, to see whether the two are one file.
rm "$WINEPREFIX/dosdevices/s:"
ln -s "$work/dead" "$WINEPREFIX/dosdevices/s:"

# --- Test on it: Alt+T from the pane, then Shift+Tab back into the pane and a copy, sent at once. The program
# handles keys in the order sent, so a window that runs its events while it waits for the drive copies the pane as
# the report has begun it, the separator alone; one that waited without them would copy the whole report. ---
mark="nothing copied from the pane yet"
printf '%s' "$mark" | xclip -selection clipboard
wait_for 30 clipboard_holds "$mark" || fail "the clipboard does not take the test's mark"
started=$SECONDS
xdotool key alt+t shift+Tab ctrl+a ctrl+c
wait_for 30 clipboard_changed "$mark" || { program_threads; fail "no copy came from the pane during the Test"; }
mapfile -t pane_lines < <(xclip -selection clipboard -o 2>/dev/null | tr -d '\r'; echo)
[ "${#pane_lines[@]}" -eq 1 ] && [ "${pane_lines[0]}" = "------------" ] ||
  { print_pane; fail "the copy made while the dead drive was asked is not the report's first line alone"; }
read_pane "" "" '^-{12}$' '^ERROR checking free disk space'
took=$((SECONDS - started))
[ "${pane_lines[1]-}" = "GetDiskFreeSpace:                -1 Bytes" ] &&
  [ "${pane_lines[2]-}" = "GetDiskFreeSpaceEx:              -1 Bytes" ] || { print_pane; fail "the dead drive's report"; }
[ "$took" -le 10 ] || fail "the report on the dead drive took ${took} s"
report_took=$took

# --- A fill on it ends in the error line. ---
xdotool key alt+m End BackSpace BackSpace BackSpace BackSpace type 1
xdotool key alt+f
read_pane "$pane_x" "$pane_y" '' '^\.\.\. (ERROR|finished|stopped)$'
n=${#pane_lines[@]}
[ "$n" -ge 2 ] && [ "${pane_lines[n - 2]}" = "Filling Dummy-File..." ] && [ "${pane_lines[n - 1]}" = "... ERROR" ] ||
  { print_pane; fail "the fill on the dead drive"; }

# --- The healthy drive, picked again in the closed list (Tab from the pane to the Test button, then to the list;
# the letter typed there picks it), still reports. ---
xdotool mousemove "$pane_x" "$pane_y" click 1 key Tab Tab type q
report_matches_free_space "$pane_x" "$pane_y" "$test_x" "$test_y" "$work/live" available ||
  fail "no report on the healthy drive beside the dead one"

# --- The list opens and closes, and the window goes on: each drive that does not answer is waited for at most the
# bound, once (the healthy ones too, which wait in Wine's mount-table lookup from now on, see above); opened again,
# it asks none of them, each still having its question out. The list is a window of its own while open. ---
program_windows() { xdotool search --onlyvisible --pid "$app" 2>/dev/null | wc -l; }
windows_before="$(program_windows)"
list_shown() { [ "$(program_windows)" -gt "$windows_before" ]; }
list_hidden() { [ "$(program_windows)" -eq "$windows_before" ]; }
lines_before=${#pane_lines[@]}
list_took=()
for limit in 20 5; do
  started=$SECONDS
  xdotool mousemove "$combo_x" "$combo_y" click 1
  wait_for 60 list_shown || { program_threads; fail "the list did not open"; }
  took=$((SECONDS - started))
  xdotool key Escape
  wait_for 30 list_hidden || fail "the list did not close"
  read_pane "$pane_x" "$pane_y" '^-{12}$' '^(MAXIMUM SIZE FOR BDE-TEMPFILES .*)?$'
  [ "${#pane_lines[@]}" -eq "$lines_before" ] || { print_pane; fail "the pane after the list was opened"; }
  [ "$took" -le "$limit" ] || fail "the list took ${took} s to open"
  list_took+=("$took")
done

# The dead mount's server ends: the calls on it return with an error, and the window closes as always.
kill "$server"
wait "$server" 2>/dev/null || true
server=""
close_and_check
echo "ok: a drive linked to a dead mount after start-up, beside a healthy drive; the report on it took $report_took s," \
  "the list ${list_took[0]} s to open, then ${list_took[1]} s"
