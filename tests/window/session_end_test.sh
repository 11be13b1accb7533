#!/usr/bin/env bash
# The built program when its session ends, for what only the real program shows (the in-process SessionEndTest
# cases cover the rest): SIGTERM, SIGHUP and SIGINT in the middle of a 2 GB fill end it with status 0, as its close
# box does, with X.BIN flushed (the fdatasync seen by strace) and holding whole chunks; a SIGHUP that it was started
# with ignored (nohup) stays ignored. The fills go to a tmpfs of the test's own, in a private mount namespace (needs
# root); skipped elsewhere.
set -euo pipefail
here="$(dirname "$(realpath "$0")")"
. "$here/pane_checks.sh"
begin_window_test --own-mounts "$@"
require_tools strace
# Job control: a job that a script puts in the background otherwise starts with SIGINT ignored.
set -m
program="$(realpath "$1")"
export XDG_RUNTIME_DIR="$work"

mkdir "$work/drive"
own_drive_mount "$work/drive" $((2200 * 1048576))
dummy="$work/drive/X.BIN"
start_virtual_x "$work" || fail "no X server to test on"
chunk=1048576

# --- In the middle of a 2 GB fill: whole chunks, flushed, status 0. The program runs under strace, which records
# its flushes (fdatasync, on the drive's own thread) and passes its exit status on; only the program's threads, not
# the session-bus helper that Qt may start (left at its exec), which lives as long as the X server. The leak check of
# a sanitizer build cannot run under strace. ---
for sig in TERM HUP INT; do
  rm -f "$dummy"
  start_app "$work/drive" env ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    strace -qq -f -b execve -e trace=fdatasync,exit_group -o "$work/strace.log" "$program"
  # The signal goes to the program's own process, not to strace.
  target="$(xdotool getwindowpid "$window")"
  start_fill 2048
  wait_for_size $((64 * chunk)) || fail "SIG$sig: the fill did not get going"
  seen="$(size_of)"
  kill -s "$sig" "$target"
  wait_app
  left="$(size_of)"
  [ "$app_status" -eq 0 ] || fail "SIG$sig: exit status $app_status, expected 0 as from the close box"
  [ "$left" -lt $((2048 * chunk)) ] || fail "SIG$sig: the fill ran to its end"
  # The chunk the drive was already writing when the fill stopped is taken off again: at most one less than seen.
  [ $((left % chunk)) -eq 0 ] && [ "$left" -ge $((seen - chunk)) ] ||
    fail "SIG$sig: X.BIN holds $left bytes, expected whole chunks and at least one less than the $seen seen before"
  grep -qE 'fdatasync\([0-9]+\) += 0' "$work/strace.log" || fail "SIG$sig: the file was not flushed"
  echo "SIG$sig: $((left / chunk)) whole chunks, flushed, status 0"
done

# --- Started with SIGHUP ignored (as nohup starts it): a hang-up leaves it running; the close box still closes it.
# An ignored signal is dropped when it is sent, so the program's ignore mask says all: a hang-up must find SIGHUP
# (bit 0) in it, and the program must still answer afterwards. ---
start_app "$work/drive" bash -c "trap '' HUP && exec \"\$0\"" "$program"
target="$(xdotool getwindowpid "$window")"
ignored="$(awk '/^SigIgn:/ { print $2 }' "/proc/$target/status")"
(((0x$ignored & 1) == 1)) || fail "started with SIGHUP ignored: the program handles it (ignore mask $ignored)"
kill -s HUP "$target"
read_pane "$pane_x" "$pane_y" '^Hi,$'
kill -0 "$target" 2>/dev/null || fail "started with SIGHUP ignored: a hang-up ended the program"
close_and_check
echo "ok"
