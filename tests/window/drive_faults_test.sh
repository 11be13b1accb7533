#!/usr/bin/env bash
# The built program among the drives of a real machine: a FUSE mount whose server never answers, mounted before
# the program starts and another after, beside a healthy drive; and a user with no session bus. Everything is
# mounted in a private mount namespace (needs root); skipped elsewhere.
set -euo pipefail
here="$(dirname "$(realpath "$0")")"
. "$here/pane_checks.sh"
begin_window_test --own-mounts "$@"
require_tools python3
[ -c /dev/fuse ] || { echo "SKIP: no /dev/fuse here"; exit 77; }
program="$(realpath "$1")"
list_drives="$(realpath "$2")"
chmod 755 "$work"
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
# A question to a dead mount stays stuck in the kernel until its server ends, and the leak checker of the
# sanitizer build cannot stop such a thread to look at its memory: it would wait for ever at the program's end.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
servers=()
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null || true
  # Ending a server lets go whatever still waits on its mount.
  for server in "${servers[@]}"; do kill "$server" 2>/dev/null || true; done
  for m in "$work"/dead1 "$work"/dead2; do umount -l "$m" 2>/dev/null || true; done
  end_window_test
}
trap cleanup EXIT

# Mounts a FUSE filesystem that never answers on $1 and adds its server to servers.
mount_dead() {
  mkdir -p "$1"
  python3 "$here/dead_fuse.py" "$1" >"$work/fuse.out" 2>"$work/fuse.log" &
  servers+=($!)
  wait_for 10 grep -q mounted "$work/fuse.out" || fail "the dead FUSE mount did not come up"
}

# The letter the list shows beside folder $1.
letter_of() { "$list_drives" | awk -v at="$1" '$2 == at { print substr($1, 1, 1) }'; }

# Whether the program's event loop runs: it owns the clipboard (after a copy from the pane), and only a running
# loop hands its content to another program.
window_answers() { timeout 1 xclip -selection clipboard -o >/dev/null 2>&1; }

mkdir "$work/live"
own_drive_mount "$work/live" $((64 * 1048576))
own_drive=1  # the healthy drive is the test's own: its free space holds still
mount_dead "$work/dead1"
dead_letter="$(letter_of "$work/dead1")"
# Past z: a mount gets no letter (start_app skips in the same way where the healthy drive gets none).
[ -n "$dead_letter" ] ||
  { echo "SKIP: the dead mount gets no letter: this machine has more mounts than the letters d: to z:"; exit 77; }

start_virtual_x "$work" || exit 1

# --- A mount that never answers, there from the start: the window appears, and the healthy drive reports. ---
start_app "$work/live" "$program"
control_point Button2
test_x="$point_x" test_y="$point_y"
report_matches_free_space "$pane_x" "$pane_y" "$test_x" "$test_y" "$work/live" || fail "no report on the healthy drive"

# --- Test on the dead drive: -1 and the error line after the bound, the window live meanwhile. ---
# Opens the drive list and picks the letter $1 by typing it: the program handles the keys after the click that
# opens the list, in the order sent. What a report or a fill then does shows which drive was picked.
pick_drive() {
  click_control DriveComboBox1
  xdotool type "$1"
  xdotool key Return
}
pick_drive "$dead_letter"
read_pane "$pane_x" "$pane_y" '^-{12}$'  # the program owns the clipboard now
started=$SECONDS
# The program handles the click, and so starts asking the drive, before it is asked for the clipboard.
xdotool mousemove "$test_x" "$test_y" click 1
window_answers || fail "the window does not answer while the dead drive is asked"
read_pane "$pane_x" "$pane_y" '^-{12}$' '^ERROR checking free disk space'
[ "${pane_lines[1]-}" = "GetDiskFreeSpace:                -1 Bytes" ] &&
  [ "${pane_lines[2]-}" = "GetDiskFreeSpaceEx:              -1 Bytes" ] || { print_pane; fail "the dead drive's report"; }
took=$((SECONDS - started))
[ "$took" -le 6 ] || fail "the report on the dead drive took ${took} s"

# --- A fill on it ends in the error line; a fill on the healthy drive works. ---
fill_and_read() {
  click_control SpinEdit1
  xdotool key ctrl+a type "$1"
  click_control B_Fill
  read_pane "$pane_x" "$pane_y" '' '^\.\.\. (ERROR|finished|stopped)$'
}
fill_and_read 1
[ "${pane_lines[-1]}" = "... ERROR" ] || { print_pane; fail "the fill on the dead drive"; }
pick_drive "$(letter_of "$work/live")"
fill_and_read 2
[ "${pane_lines[-1]}" = "... finished" ] || { print_pane; fail "the fill on the healthy drive"; }
[ "$(stat -c %s "$work/live/X.BIN")" -eq $((2 * 1048576)) ] || fail "X.BIN on the healthy drive is not 2 MB"

# --- Another dead mount after start-up: opening the list and a report on the healthy drive stay live. ---
mount_dead "$work/dead2"
click_control DriveComboBox1
xdotool key Escape
window_answers || fail "the window does not answer after the list was opened"
report_matches_free_space "$pane_x" "$pane_y" "$test_x" "$test_y" "$work/live" || fail "no report after the second mount"

close_and_check

# --- No session bus (a login over ssh -X): none is started, and nothing is left behind. ---
user=nobody
home="$work/home"
mkdir "$home" "$work/tmp"
chown "$user" "$home" "$work/tmp"
program_for_user "$user" "$program" "$work" || { echo "SKIP: the part without a session bus: $not_runnable"; exit 77; }
# With the sanitizer's settings above: the dead mounts are still there. Such a login has no runtime folder either,
# so Qt makes one in the temporary folder: the test's own.
start_app "$work/live" setpriv --reuid="$user" --regid=nogroup --clear-groups \
  env -i DISPLAY="$DISPLAY" HOME="$home" PATH=/usr/bin:/bin TMPDIR="$work/tmp" ASAN_OPTIONS="$ASAN_OPTIONS" "$runnable"
close_and_check
! pgrep -u "$user" -f 'dbus-(launch|daemon)' >/dev/null || fail "a session bus was started: $(pgrep -a -u "$user" dbus)"
[ -z "$(ls -A "$home")" ] || fail "files written to the home folder: $(ls -A "$home")"
echo "ok: a dead mount before and after start-up, and no session bus"
