#!/usr/bin/env bash
# The program on a share whose server stops answering (a bindfs view paused with SIGSTOP, as an NFS or sshfs server
# that goes away): started from the share, a Test while it does not answer with the list opened and new mounts read
# meanwhile, a share that answers late, and a fill that it stops answering in the middle of, ended by STOP, by the
# drive's bound, by closing the window and by SIGTERM. Everything is mounted in a private mount namespace (needs
# root); skipped elsewhere.
# Usage: stuck_share_test.sh PROGRAM
# PROGRAM is the program's test build with a bound of its own (korrimel_with_drive_bound): what STOP ends is then told
# apart from what the bound ends, and a stuck call is given up on in a fraction of the seconds a user's drive gets.
set -euo pipefail
here="$(dirname "$(realpath "$0")")"
. "$here/pane_checks.sh"
begin_window_test --own-mounts "$@"
require_tools bindfs python3
[ -c /dev/fuse ] || { echo "SKIP: no /dev/fuse here"; exit 77; }
program="$(realpath "$1")"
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
  end_window_test
}
trap cleanup EXIT

mkdir "$work/files" "$work/share" "$work/new"
bindfs -f "$work/files" "$work/share" 2>"$work/bindfs.log" &
server=$!
share_there() { grep -q " $work/share " /proc/self/mountinfo; }
wait_for 10 share_there || fail "the bindfs share did not come up"
dummy="$work/share/X.BIN"
start_virtual_x "$work" || exit 1

# The bounds the program is started with (milliseconds): one that nothing in its part may reach, however busy the
# machine; one that a stuck call soon reaches; and one that a stuck call reaches only after the script has closed
# the window or sent the signal.
long_bound=20000 short_bound=500
ms_now() { echo $(($(date +%s%N) / 1000000)); }
# Starts the program from the share, with the bound $1, and waits for its window.
start_on_share() {
  need_drive_letter "$work/share"
  (cd "$work/share" && exec env -u QT_QPA_PLATFORM "$program" "$1") >"$work/app.log" 2>&1 &
  app=$!
  wait_for_window || fail "no window when started from the share"
  find_pane
  read_pane "$pane_x" "$pane_y"  # the program owns the clipboard now
}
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
fill_end='^\.\.\. (ERROR|finished|stopped)$'
# Starts a fill of 1000 MB and stops the share once the fill is under way: a write is then stuck, the window live
# and the fill still running. A fill that nothing ends once the share goes on ends in "... finished" soon after.
stalled_fill() {
  rm -f "$dummy"
  start_fill 1000
  big_enough() { [ "$(size_of)" -ge $((64 * 1048576)) ]; }
  wait_for 60 big_enough || fail "the fill does not get going"
  pause_share
  sleep 0.3
  window_answers || fail "the window does not answer while a write is stuck"
  read_pane "$pane_x" "$pane_y"
  ! pane_matches '' "$fill_end" || { print_pane; fail "the fill ended before the test went on"; }
}
# Whether the dummy file holds whole chunks and the program has closed it.
whole() { [ $(($(size_of) % 1048576)) -eq 0 ] && ! ls -l /proc/"$app"/fd 2>/dev/null | grep -q "$dummy"; }

# --- With the long bound. ---
start_on_share "$long_bound"
# A Test asks the share for its folder; while that waits, twenty new mounts appear and the list is read anew (its
# drives then move in memory), and the share answers: the report is the share's.
pause_share
click_control Button2
sleep 0.3
for i in $(seq 20); do
  mkdir "$work/new/$i"
  mount -t tmpfs -o size=1m "new$i" "$work/new/$i"
done
click_control DriveComboBox1
sleep 0.3
window_answers || fail "the window does not answer with the list open while the share is asked"
xdotool key Escape
resume_share
read_pane "$pane_x" "$pane_y" '^-{12}$' "$report_end"
ended && fail "the program ended during the Test"
[[ "${pane_lines[2]-}" =~ ^GetDiskFreeSpaceEx:\ +[0-9]+\ Bytes$ ]] || { print_pane; fail "no report on the share"; }
# The list opens at once with the current folder's share stuck.
pause_share
started=$SECONDS
click_control DriveComboBox1
sleep 0.5
window_answers || fail "the window does not answer when the list opens with the current folder stuck"
xdotool key Escape
took=$((SECONDS - started))
[ "$took" -le 3 ] || fail "opening the list took ${took} s"
resume_share

# STOP while a write is stuck: the fill ends at once, in the error line, with the share still stuck and long before
# the bound (20 s) would have ended it; without STOP it runs on. The program gives the drive half a second (the
# drive-question tests time that); here, read back through the clipboard on a machine that may be busy with the
# rest of the suite, within 8 s.
stalled_fill
started=$(ms_now)
click_control B_STOP
read_pane "$pane_x" "$pane_y" '' "$fill_end"
took=$(($(ms_now) - started))
[ "${pane_lines[-1]}" = "... ERROR" ] || { print_pane; fail "STOP did not end the wait for the stuck write"; }
[ "$took" -le 8000 ] || fail "the stuck fill took ${took} ms to end after STOP"
stop_took=$took
resume_share
wait_for 10 whole || fail "X.BIN is $(size_of) bytes, or still open, after STOP"
close_and_check
# The new mounts have served: past z: they would leave the share without a letter at the next start.
for m in "$work"/new/*; do umount "$m"; done

# --- With the short bound. ---
start_on_share "$short_bound"
# A share that answers, only late (a distant server, a disk spinning up): measured by the second Test at the latest.
# Presses Test with the share stopped for $1 seconds and sets report to the 64-bit figure it shows (-1 or bytes).
late_test() {
  pause_share
  click_control Button2
  sleep "$1"
  resume_share
  read_pane "$pane_x" "$pane_y" '^-{12}$' "$report_end"
  report="$(sed -n 's/^GetDiskFreeSpaceEx: *\(-\?[0-9]*\) Bytes$/\1/p' <<<"${pane_lines[2]-}")"
}
# Each more than half again as late as the one before, so that the second is later than what the first taught.
for seconds in 0.8 1.6; do
  late_test "$seconds"
  [ -n "$report" ] || { print_pane; fail "no report on the share answering ${seconds} s late"; }
  if [ "$report" = -1 ]; then
    late_test "$seconds"
    [ "$report" != -1 ] || { print_pane; fail "the share answering ${seconds} s late failed the second Test too"; }
  fi
done
# A write stuck until the bound: the fill ends in the error line. The write given up on returns once the share goes
# on, and its own thread takes a half-written chunk off and closes the file.
stalled_fill
read_pane "$pane_x" "$pane_y" '' "$fill_end"
[ "${pane_lines[-1]}" = "... ERROR" ] || { print_pane; fail "the stuck fill did not end in the error line"; }
resume_share
wait_for 10 whole || fail "X.BIN is $(size_of) bytes, or still open, after the stuck write returned"
close_and_check

# --- Closing the window while a write is stuck ends the program at once, whatever the bound (within 8 s, as
# above). ---
start_on_share "$long_bound"
stalled_fill
started=$(ms_now)
python3 "$here/x11_close.py" "$window"
wait_for 20 ended_but_the_stuck_call || fail "the program did not end after the close with a write stuck: $(threads)"
took=$(($(ms_now) - started))
[ "$took" -le 8000 ] || fail "the program took ${took} ms to end after the close with a write stuck"
close_took=$took
resume_share
wait_app
[ "$app_status" -eq 0 ] || fail "exit status $app_status after the close"

# --- So does SIGTERM. ---
start_on_share "$long_bound"
stalled_fill
started=$(ms_now)
kill -TERM "$app"
wait_for 20 ended_but_the_stuck_call || fail "the program did not end after SIGTERM with a write stuck: $(threads)"
took=$(($(ms_now) - started))
[ "$took" -le 8000 ] || fail "the program took ${took} ms to end after SIGTERM with a write stuck"
term_took=$took
resume_share
wait_app
[ "$app_status" -eq 0 ] || fail "exit status $app_status after SIGTERM"
echo "ok: started from a stuck share, the list read anew during a question, a late share, a fill stuck mid-way" \
  "ended by STOP (${stop_took} ms), the bound, the close (${close_took} ms) and SIGTERM (${term_took} ms)"
