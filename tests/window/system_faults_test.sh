#!/usr/bin/env bash
# The built program against what a real machine does to it: no display to start on, a file-size limit
# (ulimit -f) during a fill, and the X server going away while the window is idle and in the middle of a fill.
# The fills go to a small tmpfs of the test's own, mounted in a private mount namespace (needs root); where there is
# none, only the no-display cases run and the test is skipped with a message.
set -euo pipefail
here="$(dirname "$(realpath "$0")")"
. "$here/pane_checks.sh"
begin_window_test "$@"
program="$(realpath "$1")"
export XDG_RUNTIME_DIR="$work"

# A crash shows as a status of 128 and more (a signal), or as the sanitizer's report.
check_clean_end() {
  local status="$1" what="$2"
  [ "$status" -ne 0 ] || fail "$what: exit status 0, expected a failure"
  [ "$status" -lt 128 ] || fail "$what: killed by signal $((status - 128))"
  ! grep -qE 'Sanitizer|runtime error' "$work/app.log" || fail "$what: the sanitizer reported an error"
}

# --- No display: one line that says what is missing, status 1, no abort and none of Qt's plugin advice. ---
no_display() {
  local what="$1" want="$2" status=0
  shift 2
  env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY "$@" "$program" >"$work/app.log" 2>&1 || status=$?
  [ "$status" -eq 1 ] || fail "$what: exit status $status, expected 1"
  [ "$(wc -l <"$work/app.log")" -eq 1 ] || fail "$what: expected one line"
  grep -q 'needs a desktop session' "$work/app.log" || fail "$what: the line does not say what is missing"
  grep -qF "$want" "$work/app.log" || fail "$what: the line does not name $want"
  ! grep -qi 'plugin' "$work/app.log" || fail "$what: Qt's plugin text was shown"
}
no_display "DISPLAY unset" "DISPLAY is not set" -u DISPLAY
# No server listens on so high a display number.
no_display "no X server" "X display :65123" DISPLAY=:65123

if [ -z "$own_mounts" ]; then
  echo "SKIP: the fill cases need a tmpfs of their own in a private mount namespace, and $no_private_mounts;" \
    "the no-display cases passed"
  exit 77
fi
# The program's drive: it starts in the tmpfs's top folder, so X.BIN goes there.
mkdir "$work/drive"
own_drive_mount "$work/drive" $((512 * 1048576))
dummy="$work/drive/X.BIN"

start_x() { start_virtual_x "$work" || fail "no X server to test on"; }

# --- A file-size limit: the write past it fails, the fill ends in "... ERROR" with what fitted, the window lives. ---
start_x
rm -f "$dummy"
start_app "$work/drive" bash -c 'ulimit -f 10240 && exec "$0"' "$program"  # 10240 KB: ten chunks
start_fill 30
read_pane "$pane_x" "$pane_y" '' '^\.\.\. '
kill -0 "$app" 2>/dev/null || fail "size limit: the program died in the fill"
[ "${pane_lines[-1]}" = "... ERROR" ] || { print_pane; fail "size limit: the fill did not end in '... ERROR'"; }
[ "${pane_lines[-2]}" = "10 MB ..." ] || { print_pane; fail "size limit: no progress line for the ten chunks that fitted"; }
[ "$(size_of)" -eq $((10 * 1048576)) ] || fail "size limit: X.BIN holds $(size_of) bytes, expected the ten chunks"
close_and_check

# --- The X server goes away while the window is idle. ---
start_app "$work/drive" "$program"
stop_virtual_x
wait_app
check_clean_end "$app_status" "X server gone while idle"

# --- The X server goes away in the middle of a fill: the file keeps whole chunks, the program ends cleanly. ---
start_x
rm -f "$dummy"
start_app "$work/drive" "$program"
start_fill 400
wait_for_size $((16 * 1048576)) || fail "mid-fill: the fill did not get going"
seen="$(size_of)"
stop_virtual_x
wait_app
check_clean_end "$app_status" "X server gone mid-fill"
left="$(size_of)"
[ "$left" -lt $((400 * 1048576)) ] ||
  fail "mid-fill: all 400 chunks were written before the X server went away (a fill that never runs the window's event pass outruns the test)"
# The chunk the drive was already writing when the program ended is taken off again: at most one less than seen.
[ "$left" -ge $((seen - 1048576)) ] && [ $((left % 1048576)) -eq 0 ] ||
  fail "mid-fill: X.BIN holds $left bytes, expected whole chunks and at least one less than the $seen seen before"
echo "ok"
