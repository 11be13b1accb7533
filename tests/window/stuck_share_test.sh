#!/usr/bin/env bash
# The built program on a share whose server stops answering (a bindfs view paused with SIGSTOP, as an NFS or sshfs
# server that goes away): started from the share, a Test while it does not answer with the list opened and new
# mounts read meanwhile, a share that answers seconds late, and a fill that it stops answering in the middle of,
# ended by STOP, by closing the window and by SIGTERM. Everything is mounted in a private mount namespace (needs root); skipped elsewhere.
set -euo pipefail
here="$(dirname "$(realpath "$0")")"
. "$here/../harness.sh"
need_private_mounts "$0" "$@"
program="$(realpath "$1")"
. "$here/pane_checks.sh"
for tool in xdotool xclip bindfs python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -c /dev/fuse ] || { echo "SKIP: no /dev/fuse here"; exit 77; }
work="$(mktemp -d)"
chmod 755 "$work"
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
# A call stuck on the paused share stays in the kernel until its server goes on, and the leak checker of the
# sanitizer build cannot stop such a thread to look at its memory: it would wait for ever at the program's end.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
server=""
cleanup() {
  [ -n "${app:-}" ] && kill -9 "$app" 2>/dev/null || true
  [ -n "$server" ] && kill -CONT "$server" 2>/dev/null || true
  stop_virtual_x
  for m in "$work"/new/*; do umount -l "$m" 2>/dev/null || true; done
  umount -l "$work/share" 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/files" "$work/share" "$work/new"
bindfs -f "$work/files" "$work/share" 2>"$work/bindfs.log" &
server=$!
share_there() { grep -q " $work/share " /proc/self/mountinfo; }
wait_for 10 share_there || fail "the bindfs share did not come up"
dummy="$work/share/X.BIN"

start_virtual_x "$work" || exit 1
pane_x=500 pane_y=400 test_x=315 test_y=135 combo_x=475 combo_y=135 stop_x=944 stop_y=135
# Whether the program's event loop runs: it owns the clipboard (after a copy from the pane), and only a running
# loop hands its content to another program.
window_answers() { timeout 1 xclip -selection clipboard -o >/dev/null 2>&1; }
ended() { ! kill -0 "$app" 2>/dev/null; }
# Whether the program has ended as far as a process can: a thread in a FUSE request that its server has read holds
# on in the kernel until the server answers, and the process's number with it, its main thread already gone.
ended_but_the_stuck_call() { ended || [ "$(cut -d' ' -f3 "/proc/$app/stat" 2>/dev/null)" = Z ]; }
# The program's threads and where each waits, for a failure message.
threads() { for t in /proc/"$app"/task/*; do echo "$(cat "$t/comm") $(cut -d' ' -f3 "$t/stat") $(cat "$t/wchan")"; done; }
pause_share() { kill -STOP "$server"; }
resume_share() { kill -CONT "$server"; }

# --- Started from the share, which then stops answering: the window stays live, the list opens. ---
(cd "$work/share" && exec env -u QT_QPA_PLATFORM "$program") >"$work/app.log" 2>&1 &
app=$!
wait_for_window || fail "no window when started from the share"
read_pane "$pane_x" "$pane_y"  # the program owns the clipboard now
pause_share
# A Test asks the share for its folder; while that waits, twenty new mounts appear and the list is read anew (its
# drives then move in memory), and the share answers before the bound.
xdotool mousemove "$test_x" "$test_y" click 1
sleep 0.3
for i in $(seq 20); do
  mkdir "$work/new/$i"
  mount -t tmpfs -o size=1m "new$i" "$work/new/$i"
done
xdotool mousemove "$combo_x" "$combo_y" click 1
sleep 0.3
window_answers || fail "the window does not answer with the list open while the share is asked"
xdotool key Escape
resume_share
read_pane "$pane_x" "$pane_y" '^-{12}$' '^(Suggested|ERROR|No temporary)'
kill -0 "$app" 2>/dev/null || fail "the program ended during the Test"
[[ "${pane_lines[2]}" =~ ^GetDiskFreeSpaceEx:\ +[0-9]+\ Bytes$ ]] || { print_pane; fail "no report on the share"; }
pause_share
started=$SECONDS
xdotool mousemove "$combo_x" "$combo_y" click 1
sleep 0.5
window_answers || fail "the window does not answer when the list opens with the current folder stuck"
xdotool key Escape
took=$((SECONDS - started))
[ "$took" -le 3 ] || fail "opening the list took ${took} s"
resume_share

# --- A fill that the share stops answering in the middle of: live window, STOP, then "... ERROR". ---
stalled_fill() {
  rm -f "$dummy"
  start_fill 20000
  big_enough() { [ "$(size_of)" -ge $((64 * 1048576)) ]; }
  wait_for 60 big_enough || fail "the fill does not get going"
  pause_share
  sleep 0.5
  window_answers || fail "the window does not answer while a write is stuck"
}
stalled_fill
started=$SECONDS
xdotool mousemove "$stop_x" "$stop_y" click 1
read_pane "$pane_x" "$pane_y" '' '^\.\.\. (ERROR|finished|stopped)$'
took=$((SECONDS - started))
[ "${pane_lines[-1]}" = "... ERROR" ] || { print_pane; fail "the stuck fill did not end in the error line"; }
[ "$took" -le 8 ] || fail "the stuck fill took ${took} s to end after STOP"
resume_share
# The write given up on returns now, and its own thread takes a half-written chunk off and closes the file.
whole() { [ $(($(size_of) % 1048576)) -eq 0 ] && ! ls -l /proc/"$app"/fd 2>/dev/null | grep -q "$dummy"; }
wait_for 10 whole || fail "X.BIN is $(size_of) bytes, or still open, after the stuck write returned"

# --- Closing the window while a write is stuck ends the program. ---
stalled_fill
python3 "$here/x11_close.py" "$window"
wait_for 20 ended_but_the_stuck_call || fail "the program did not end after the close with a write stuck: $(threads)"
resume_share
wait_app
[ "$app_status" -eq 0 ] || fail "exit status $app_status after the close"

# --- So does SIGTERM. ---
(cd "$work/share" && exec env -u QT_QPA_PLATFORM "$program") >"$work/app.log" 2>&1 &
app=$!
wait_for_window || fail "no window the second time"
read_pane "$pane_x" "$pane_y"

# --- A share that answers, only seconds late (a distant server, a disk spinning up): measured by the second Test
# at the latest. ---
# Presses Test with the share stopped for $1 seconds and sets report to the 64-bit figure it shows (-1 or bytes).
late_test() {
  pause_share
  xdotool mousemove "$test_x" "$test_y" click 1
  sleep "$1"
  resume_share
  read_pane "$pane_x" "$pane_y" '^-{12}$' '^(Suggested|ERROR|No temporary)'
  report="$(sed -n 's/^GetDiskFreeSpaceEx: *\(-\?[0-9]*\) Bytes$/\1/p' <<<"${pane_lines[2]}")"
}
for seconds in 3 6; do
  late_test "$seconds"
  [ -n "$report" ] || { print_pane; fail "no report on the share answering ${seconds} s late"; }
  if [ "$report" = -1 ]; then
    late_test "$seconds"
    [ "$report" != -1 ] || { print_pane; fail "the share answering ${seconds} s late failed the second Test too"; }
  fi
done
stalled_fill
kill -TERM "$app"
wait_for 20 ended_but_the_stuck_call || fail "the program did not end after SIGTERM with a write stuck: $(threads)"
resume_share
wait_app
[ "$app_status" -eq 0 ] || fail "exit status $app_status after SIGTERM"
echo "ok: started from a stuck share, the list read anew during a question, a late share, a fill stuck mid-way"
