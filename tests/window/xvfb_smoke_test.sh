#!/usr/bin/env bash
# Starts the built program on a virtual X server and uses it as a person would: the window's place and size,
# clicks on Test and in the pane, typing into the pane, then the close request; the program must end by itself.
set -euo pipefail
program="$1"
work="$(mktemp -d)"
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

display=""
for n in $(seq 90 130); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free X display number"; exit 1; }
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# From a scratch folder, so nothing the program might write lands anywhere else.
(cd "$work" && exec env -u QT_QPA_PLATFORM "$program") >"$work/app.log" 2>&1 &
app=$!
window=""
for _ in $(seq 100); do
  window="$(xdotool search --name '^Test Korrimel V0.4' 2>/dev/null | head -1 || true)"
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "the window did not appear"; cat "$work/app.log"; exit 1; }
sleep 0.5

geometry="$(xwininfo -id "$window" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x","y","w","h}')"
[ "$geometry" = "227,107,726,427" ] || { echo "window at $geometry, expected 227,107,726,427"; exit 1; }

# Test button (8,16 161x25), then into the pane (below the 81-row top panel) and type.
xdotool mousemove 315 135 click 1
sleep 0.3
xdotool mousemove 500 400 click 1 type "typed by the user"
sleep 0.3
kill -0 "$app" || { echo "the program ended early"; cat "$work/app.log"; exit 1; }

python3 "$(dirname "$0")/x11_close.py" "$window"
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then echo "the program did not end after the close"; exit 1; fi
status=0
wait "$app" || status=$?
app=""
[ "$status" -eq 0 ] || { echo "exit status $status"; cat "$work/app.log"; exit 1; }
[ -z "$(ls -A "$work" | grep -v -e xvfb.log -e app.log)" ] || { echo "unexpected files: $(ls "$work")"; exit 1; }
echo "ok"
