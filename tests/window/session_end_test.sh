#!/usr/bin/env bash
# The built program when its session ends: SIGTERM, SIGHUP and SIGINT in the middle of a 2 GB fill, a few times
# each, must leave X.BIN with whole chunks, flushed, and end the program as its close box does (status 0); the
# same signals while it is idle close it; one that it was started with ignored (nohup) stays ignored; a second
# signal during the first one's stop ends it at once. The fills go to a tmpfs of the test's own (needs root).
set -euo pipefail
if [ "$(id -u)" -eq 0 ] && [ -z "${KORRIMEL_PRIVATE_MOUNTS:-}" ]; then
  exec env KORRIMEL_PRIVATE_MOUNTS=1 unshare -m --propagation private "$0" "$@"
fi
# Job control: a job that a script puts in the background otherwise starts with SIGINT ignored.
set -m
program="$(realpath "$1")"
here="$(dirname "$(realpath "$0")")"
. "$here/pane_checks.sh"
for tool in xdotool xclip xwininfo unshare strace; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (tools/install-deps installs it)"; exit 77; }
done
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the fills need root (a tmpfs of their own)"
  exit 77
fi
work="$(mktemp -d)"
export XDG_RUNTIME_DIR="$work"
cleanup() {
  [ -n "${app:-}" ] && kill -KILL "$app" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  mountpoint -q "$work/drive" 2>/dev/null && umount "$work/drive"
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/drive"
mount -t tmpfs -o size=2200m,mode=0700 tmpfs "$work/drive"
dummy="$work/drive/X.BIN"
start_virtual_x "$work" || fail "no X server to test on"
pane_x=500 pane_y=400
chunk=1048576

# $@: what runs the program. Sets app to the program's own process (the one the signals go to).
start_app() {
  (cd "$work/drive" && exec env -u QT_QPA_PLATFORM "$@") >"$work/app.log" 2>&1 &
  app=$!
  wait_for_window || fail "no window"
  read_pane "$pane_x" "$pane_y" '^Hi,$'
  target="$(xdotool getwindowpid "$window")"
}
wait_for_size() {
  for _ in $(seq 500); do [ "$(size_of)" -ge "$1" ] && return 0; sleep 0.01; done
  return 1
}

# --- In the middle of a 2 GB fill: whole chunks, flushed, status 0. The program runs under strace, which records
# its flushes (fdatasync, on the drive's own thread) and passes its exit status on; only the program's threads, not
# the session-bus helper that Qt may start (left at its exec), which lives as long as the X server. The leak check of a sanitizer build cannot run under strace: the
# runs without it below keep it. ---
for round in 1 2 3; do
  for sig in TERM HUP INT; do
    rm -f "$dummy"
    start_app env ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
      strace -qq -f -b execve -e trace=fdatasync,exit_group -o "$work/strace.log" "$program"
    start_fill 2048
    wait_for_size $((64 * chunk)) || fail "SIG$sig, round $round: the fill did not get going"
    seen="$(size_of)"
    kill -s "$sig" "$target"
    wait_app
    left="$(size_of)"
    [ "$app_status" -eq 0 ] || fail "SIG$sig, round $round: exit status $app_status, expected 0 as from the close box"
    [ "$left" -lt $((2048 * chunk)) ] || fail "SIG$sig, round $round: the fill ran to its end"
    [ $((left % chunk)) -eq 0 ] && [ "$left" -ge "$seen" ] ||
      fail "SIG$sig, round $round: X.BIN holds $left bytes, expected whole chunks and at least the $seen seen before"
    grep -qE 'fdatasync\([0-9]+\) += 0' "$work/strace.log" || fail "SIG$sig, round $round: the file was not flushed"
    echo "SIG$sig, round $round: $((left / chunk)) whole chunks, flushed, status 0"
  done
done

# --- While idle: the window closes, status 0. ---
for sig in TERM HUP INT; do
  start_app "$program"
  kill -s "$sig" "$target"
  wait_app
  [ "$app_status" -eq 0 ] || fail "SIG$sig while idle: exit status $app_status, expected 0"
done

# --- Started with SIGHUP ignored (as nohup starts it): a hang-up leaves it running; the close box still closes it. ---
start_app bash -c "trap '' HUP && exec \"\$0\"" "$program"
kill -s HUP "$target"
sleep 1
kill -0 "$target" 2>/dev/null || fail "started with SIGHUP ignored: a hang-up ended the program"
python3 "$here/x11_close.py" "$window"
wait_app
[ "$app_status" -eq 0 ] || fail "started with SIGHUP ignored: exit status $app_status after the close"

# --- A second signal while the first one's stop runs: the program ends at once, killed by it. ---
rm -f "$dummy"
start_app "$program"
start_fill 2048
wait_for_size $((64 * chunk)) || fail "second signal: the fill did not get going"
kill -s TERM "$target"
kill -s HUP "$target"
wait_app
# Both may be pending at once, and the lower-numbered is delivered first: killed by the one that came second.
[ "$app_status" -eq $((128 + 1)) ] || [ "$app_status" -eq $((128 + 15)) ] ||
  fail "second signal: exit status $app_status, expected to be killed by SIGTERM or SIGHUP (143 or 129)"
echo "ok"
