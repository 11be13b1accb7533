#!/usr/bin/env bash
# The Windows program under Wine beside a mount of the host that stops answering (dead_fuse.py), first with no
# drive letter, then linked as s:. Each time a Test on the healthy drive q: (a tmpfs of the test's own, above 4 GB
# so that the wrap shows) must give both figures exactly as the system's own queries gave them in a program of their
# own before anything died (korrimel_free_space_of), and the drive list must open at once, or the first time after
# a letter died within one wait for that drive. Everything runs in a private mount namespace (needs root and
# /dev/fuse); skipped elsewhere.
# Usage: dead_host_mount_wine_test.sh korrimel.exe korrimel_free_space_of.exe PREFIX
# PREFIX is a Wine prefix for this test alone (made on first use): its dosdevices get links of the test's own.
#
# What waits under Wine (8) while such a mount is there, and why a Test on a healthy drive could fail beside it:
# - GetVolumeInformationW("C:\") opens the drive's device (\??\C:), and to find it ntdll reads /etc/mtab and stat()s
#   every mount point until one is the drive's root, under a lock of the process: a root that is no mount point of
#   its own (drive_c) reaches the dead mount and never returns, and every other drive's device open waits on the lock.
# - NtQueryVolumeInformationFile for the label or the filesystem's name asks which letter the handle's folder is,
#   and for that stat()s the link of every letter in dosdevices: one linked to the dead mount never returns.
# - The free-space queries, the drive's type and opening its root touch neither: a healthy drive answers them at
#   once, whatever else waits. A label question stuck on a healthy drive's own thread, though, made that drive
#   refuse its Test until the dead mount answered.
# A Wine process does not start while a letter points at a dead mount (the dead drive test says why): s: is linked
# once the window is up.
set -euo pipefail
here="$(dirname "$(realpath "$0")")"
. "$here/pane_checks.sh"
begin_window_test --own-mounts "$@"
require_tools Xvfb xdpyinfo python3 wine wineserver
[ -c /dev/fuse ] || { echo "SKIP: no /dev/fuse here"; exit 77; }
program="$(realpath "$1")"
reference="$(realpath "$2")"
prefix="$3"
chmod 755 "$work"

server=""
cleanup() {
  # The dead server first: once it ends, whatever of Wine still waits on its mount lets go.
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  [ -n "${app:-}" ] && kill -KILL "$app" 2>/dev/null || true
  end_wine_server
  umount -l "$work/dead" 2>/dev/null || true
  for letter in q s t; do rm -f "${WINEPREFIX:-/nonexistent}/dosdevices/$letter:"; done
  end_window_test
}
trap cleanup EXIT

use_wine_prefix "$prefix"
# The prefix's server opens the files, so it must run in this namespace: one left from an earlier start would not
# see the mounts.
end_wine_server
for letter in q s t; do rm -f "$WINEPREFIX/dosdevices/$letter:"; done  # left by a run that was killed

mkdir "$work/live" "$work/plain" "$work/dead"
own_drive_mount "$work/live" $(((4096 + 333) * 1048576))
own_drive=1  # nothing else writes to it: its free space holds still
ln -s "$work/live" "$WINEPREFIX/dosdevices/q:"
ln -s "$work/plain" "$WINEPREFIX/dosdevices/s:"

start_virtual_x "$work" || exit 1
# The system's own figures for q:, while every mount answers. On the test's display: the prefix's first process
# starts its desktop, which the window needs.
read -r ref_wrapped ref_ex < <(wine "$reference" 'q:\' 2>/dev/null | tr -d '\r')
[ "${ref_ex:--1}" -gt 4294967296 ] && [ "$ref_wrapped" -ge 0 ] ||
  fail "the system's queries on q: say '${ref_wrapped-} ${ref_ex-}'"
expected_clusters="$(printf 'GetDiskFreeSpace:   %15s Bytes' "$ref_wrapped")"
expected_ex="$(printf 'GetDiskFreeSpaceEx: %15s Bytes' "$ref_ex")"

(cd "$work/live" && exec wine "$program") >"$work/app.log" 2>&1 &
app=$!
wait_for_window || fail "no window"
place_wine_window_controls
read_pane "$pane_x" "$pane_y" '^Hi,$'
[ "${pane_lines[0]-}" = "Hi," ] || { print_pane; fail "the window does not handle input"; }

# A Test on q:, the drive the program started on: both figures must be the system's own, the rest of the report as
# always, and the free space as statvfs counts it unchanged. $1 says when.
report_exact() {
  report_matches_free_space "$pane_x" "$pane_y" "$test_x" "$test_y" "$work/live" ||
    fail "$1: no exact report on the healthy drive"
  [ "${pane_lines[1]}" = "$expected_clusters" ] && [ "${pane_lines[2]}" = "$expected_ex" ] || {
    print_pane
    fail "$1: the report's figures are not the system's own: expected |$expected_clusters| and |$expected_ex|"
  }
}

# Opens the drive list and closes it again, and adds how long it took to show to list_took. The list is a window of
# its own while open.
program_windows() { xdotool search --onlyvisible --pid "$app" 2>/dev/null | wc -l; }
windows_before="$(program_windows)"
list_shown() { [ "$(program_windows)" -gt "$windows_before" ]; }
list_hidden() { [ "$(program_windows)" -eq "$windows_before" ]; }
ms_now() { echo $(($(date +%s%N) / 1000000)); }
list_took=()
open_list() {
  local started
  # The pane has the focus first: Wine's list, closed with Escape and still focused, takes the next click on it
  # for nothing.
  xdotool mousemove "$pane_x" "$pane_y" click 1
  started="$(ms_now)"
  xdotool mousemove "$combo_x" "$combo_y" click 1
  # Looked for more often than wait_for does: the time is the figure.
  local deadline=$((SECONDS + 60))
  until list_shown; do
    [ "$SECONDS" -lt "$deadline" ] || { program_threads; fail "$1: the list did not open"; }
    sleep 0.02
  done
  local took=$(($(ms_now) - started))
  xdotool key Escape
  wait_for 30 list_hidden || fail "$1: the list did not close"
  list_took+=("$1 ${took} ms")
  # What the limits catch is a wait on a healthy drive, or one more than the single wait for a letter that has just
  # died (2 s): they leave room for a busy machine, not for another wait.
  [ "$took" -le "$2" ] || fail "$1: the list took $took ms to open, more than $2 ms"
}

report_exact "before any mount died"

# --- A dead mount with no letter: nothing of the program is on it, and nothing may wait for it. ---
python3 "$here/dead_fuse.py" "$work/dead" >"$work/fuse.out" 2>"$work/fuse.log" &
server=$!
wait_for 10 grep -q mounted "$work/fuse.out" || fail "the dead FUSE mount did not come up"
open_list "no letter, first" 1000
report_exact "beside a dead mount with no letter"
open_list "no letter, again" 1000
report_exact "beside a dead mount with no letter, after the list was opened again"

# --- The dead mount linked as s: and as t:. The list's first opening waits for them once, together, for less than a
# drive's bound; after that they have their questions out and are not asked again. ---
# Removed and made anew: ln -f would stat() the link's target, to see whether the two are one file.
rm -f "$WINEPREFIX/dosdevices/s:" "$WINEPREFIX/dosdevices/t:"
ln -s "$work/dead" "$WINEPREFIX/dosdevices/s:"
ln -s "$work/dead" "$WINEPREFIX/dosdevices/t:"
open_list "linked as s: and t:, first" 2000
report_exact "beside a dead mount linked as s: and t:"
open_list "linked as s: and t:, again" 1000
report_exact "beside a dead mount linked as s: and t:, after the list was opened again"

# The dead server ends: the calls on its mount return, and the window closes as always.
kill "$server"
wait "$server" 2>/dev/null || true
server=""
close_and_check
echo "ok: q: reported $ref_wrapped and $ref_ex bytes beside a dead mount, with no letter and as s: and t:;" \
  "the list opened in: ${list_took[*]}"
