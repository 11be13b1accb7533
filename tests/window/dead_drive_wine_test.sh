#!/usr/bin/env bash
# The Windows program under Wine beside drives that stop answering once the window is up: a share whose server
# stops (a bindfs view paused with SIGSTOP, as stuck_share_test.sh does on Linux) and a letter turned to a FUSE mount
# that never answers (dead_fuse.py). The window appears, a Test on the healthy drive (a tmpfs of the test's own)
# works, a Test on each stopped drive gives -1 and the error line within the bound with the window handling keys
# meanwhile, a fill on it ends in "... ERROR", the healthy drive still reports, and opening the drive list does not
# block. Everything runs in a private mount namespace (needs root and /dev/fuse); skipped elsewhere.
# Usage: dead_drive_wine_test.sh korrimel.exe PREFIX
# PREFIX is a Wine prefix for this test alone (made on first use): its dosdevices get links of the test's own.
#
# What Wine itself does with such mounts, and how the test keeps out of it (Wine 8); none of it is the program's:
# - Every letter points at a live folder when the program starts. Linked to the dead mount before, no Wine process
#   gets going: ntdll's start-up, before any code of the program runs, turns the Unix working folder into a DOS path
#   (find_drive_rootA), and for that stat()s every link in $WINEPREFIX/dosdevices in turn on the main thread
#   (get_drives_info); the stat of the dead link never returns.
# - The share's view keeps nothing in the kernel's cache (attr_timeout=0 and entry_timeout=0). With the root's
#   attributes still cached, the program's name lookup of the drive's root passes without asking the server, and the
#   Wine server itself then waits in its open() of that root (openat of dosdevices/<letter>:/ with
#   O_RDONLY|O_NONBLOCK, for the drive thread's GetDiskFreeSpaceA); the Wine server is one thread for every process
#   of the prefix, so the window's thread then waits in its next call into it too.
# - Labels: GetVolumeInformationW stat()s every mount point of the host, and ntdll's volume query the link of every
#   letter, either of which waits on a stopped mount for the healthy drives too. The program reads labels under Wine
#   only through the latter, apart from the drives' threads, and only when every letter has just answered
#   (dead_host_mount_wine_test.sh checks the healthy drive's figures beside such a mount). Drives are picked in the
#   closed list by keyboard, and the list is opened last.
set -euo pipefail
here="$(dirname "$(realpath "$0")")"
. "$here/pane_checks.sh"
begin_window_test --own-mounts "$@"
require_tools Xvfb xdpyinfo python3 bindfs wine wineserver
[ -c /dev/fuse ] || { echo "SKIP: no /dev/fuse here"; exit 77; }
program="$(realpath "$1")"
prefix="$2"
chmod 755 "$work"

server="" share_server="" paused=""
cleanup() {
  # The servers first: one that goes on or ends lets go whatever of Wine still waits on its mount.
  [ -n "$paused" ] && kill -CONT "$paused" 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  [ -n "${app:-}" ] && kill -KILL "$app" 2>/dev/null || true
  end_wine_server
  for m in "$work/share" "$work/dead"; do umount -l "$m" 2>/dev/null || true; done
  [ -n "$share_server" ] && kill "$share_server" 2>/dev/null || true
  for letter in q r s; do rm -f "${WINEPREFIX:-/nonexistent}/dosdevices/$letter:"; done
  end_window_test
}
trap cleanup EXIT

use_wine_prefix "$prefix"
# The prefix's server opens the files, so it must run in this namespace: one left from an earlier start would not
# see the mounts.
end_wine_server
for letter in q r s; do rm -f "$WINEPREFIX/dosdevices/$letter:"; done  # left by a run that was killed

# q: the healthy drive, the program's own; r: a bindfs view of a folder that the kernel asks at every call (see
# above); s: a plain folder until the window is up.
mkdir "$work/live" "$work/files" "$work/share" "$work/plain" "$work/dead"
own_drive_mount "$work/live" $((64 * 1048576))
own_drive=1  # nothing else writes to it: its free space holds still
bindfs -f -o attr_timeout=0,entry_timeout=0,negative_timeout=0 "$work/files" "$work/share" 2>"$work/bindfs.log" &
share_server=$!
share_there() { grep -q " $work/share " /proc/self/mountinfo; }
wait_for 10 share_there || fail "the bindfs view did not come up"
ln -s "$work/live" "$WINEPREFIX/dosdevices/q:"
ln -s "$work/share" "$WINEPREFIX/dosdevices/r:"
ln -s "$work/plain" "$WINEPREFIX/dosdevices/s:"

start_virtual_x "$work" || exit 1
(cd "$work/live" && exec wine "$program") >"$work/app.log" 2>&1 &
app=$!
wait_for_window || fail "no window"
place_wine_window_controls
read_pane "$pane_x" "$pane_y" '^Hi,$'
[ "${pane_lines[0]-}" = "Hi," ] || { print_pane; fail "the window does not handle input"; }

# --- The healthy drive reports. ---
report_matches_free_space "$pane_x" "$pane_y" "$test_x" "$test_y" "$work/live" available ||
  fail "no report on the healthy drive"

# Picks the drive $1 in the closed list by keyboard (Tab from the pane to the Test button, then to the list; the
# letter typed there picks it), which reads nothing of the drives: the program handles the keys in the order sent.
# What a report or a fill then does shows which drive was picked.
pick_drive() { xdotool mousemove "$pane_x" "$pane_y" click 1 key Tab Tab type "$1"; }

# The ways a drive stops answering, once the window is up: each a letter and what makes it stop.
# A share whose server stops (bindfs, paused with SIGSTOP), with nothing of it kept in the kernel's cache (see above).
stop_share() {
  kill -STOP "$share_server"
  paused="$share_server"
}
# A letter turned to a FUSE mount that never answers anything.
link_dead_mount() {
  python3 "$here/dead_fuse.py" "$work/dead" >"$work/fuse.out" 2>"$work/fuse.log" &
  server=$!
  wait_for 10 grep -q mounted "$work/fuse.out" || fail "the dead FUSE mount did not come up"
  # Removed and made anew: ln -f would stat() the dead mount, to see whether the two are one file.
  rm "$WINEPREFIX/dosdevices/s:"
  ln -s "$work/dead" "$WINEPREFIX/dosdevices/s:"
}
cases=("r stop_share" "s link_dead_mount")

mark="nothing copied from the pane yet"
report_took=()
for case in "${cases[@]}"; do
  read -r letter stop <<<"$case"
  pick_drive "$letter"
  "$stop"

  # --- Test on it: Alt+T from the pane, then Shift+Tab back into the pane and a copy, sent at once. The program
  # handles keys in the order sent, so a window that runs its events while it waits for the drive copies the pane
  # as the report has begun it, the separator alone; one that waited without them would copy the whole report. ---
  printf '%s' "$mark" | xclip -selection clipboard
  wait_for 30 clipboard_holds "$mark" || fail "the clipboard does not take the test's mark"
  started=$SECONDS
  xdotool mousemove "$pane_x" "$pane_y" click 1 key alt+t shift+Tab ctrl+a ctrl+c
  wait_for 30 clipboard_changed "$mark" || { program_threads; fail "$letter: no copy came from the pane during the Test"; }
  mapfile -t pane_lines < <(xclip -selection clipboard -o 2>/dev/null | tr -d '\r'; echo)
  [ "${#pane_lines[@]}" -eq 1 ] && [ "${pane_lines[0]}" = "------------" ] ||
    { print_pane; fail "$letter: the copy made while the drive was asked is not the report's first line alone"; }
  read_pane "" "" '^-{12}$' '^ERROR checking free disk space'
  took=$((SECONDS - started))
  [ "${pane_lines[1]-}" = "GetDiskFreeSpace:                -1 Bytes" ] &&
    [ "${pane_lines[2]-}" = "GetDiskFreeSpaceEx:              -1 Bytes" ] || { print_pane; fail "$letter: the report"; }
  [ "$took" -le 10 ] || fail "$letter: the report took ${took} s"
  report_took+=("$letter: $took s")

  # --- A fill on it ends in the error line. ---
  xdotool key alt+m End BackSpace BackSpace BackSpace BackSpace type 1
  xdotool key alt+f
  read_pane "$pane_x" "$pane_y" '' '^\.\.\. (ERROR|finished|stopped)$'
  n=${#pane_lines[@]}
  [ "$n" -ge 2 ] && [ "${pane_lines[n - 2]}" = "Filling Dummy-File..." ] && [ "${pane_lines[n - 1]}" = "... ERROR" ] ||
    { print_pane; fail "$letter: the fill"; }
done

# --- The healthy drive, picked again, still reports. ---
pick_drive q
report_matches_free_space "$pane_x" "$pane_y" "$test_x" "$test_y" "$work/live" available ||
  fail "no report on the healthy drive beside the stopped ones"

# --- The list opens and closes, and the window goes on: the stopped drives still have their questions out, so it
# asks neither of them, and no labels while they do. The list is a window of its own while open. ---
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

# The stopped server goes on and the dead one ends: the calls on their mounts return, and the window closes as always.
kill -CONT "$paused"
paused=""
kill "$server"
wait "$server" 2>/dev/null || true
server=""
close_and_check
echo "ok: a share whose server stopped and a drive linked to a dead mount, beside a healthy drive; the reports took" \
  "${report_took[*]}, the list ${list_took[0]} s to open, then ${list_took[1]} s"
