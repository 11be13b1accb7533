#!/usr/bin/env bash
# Starts the Windows program under Wine on a virtual X server of its own and uses it as a person would: the window
# inside the screen and its client area at the screen's DPI, the help text and the report read back through the
# clipboard, Escape, Tab and Alt keys in every control, a small fill by access keys, then Alt+F4.
# Usage: wine_smoke_test.sh korrimel.exe PREFIX [DPI, default 96]
# PREFIX is a Wine prefix for this test alone (made on first use), since the DPI is a setting of the prefix and the
# window tests in the shared prefix show windows of their own where this one clicks.
set -euo pipefail
program="$(realpath "$1")"
prefix="$2"
dpi="${3:-96}"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/pane_checks.sh"
for tool in Xvfb xdpyinfo xdotool xclip xwininfo import convert python3 wine wineserver; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (tools/install-deps installs it)"; exit 77; }
done

# The 96-dpi layout in screen pixels, rounded as the program's MulDiv rounds (halves away from zero).
scale() { echo $((($1 * dpi + 48) / 96)); }

export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=""
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null || true
  # Only this test's prefix: its server and whatever still runs in it, so no process outlives the display.
  [ -n "${xvfb:-}" ] && { wineserver -k 2>/dev/null || true; }
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  [ -n "$work" ] && rm -rf "$work"
  [ -n "${displayfile:-}" ] && rm -f "$displayfile"
  true
}
trap cleanup EXIT

# The server picks a free display number itself and tells it, so tests running side by side never share one.
# A common office screen: at 144 dpi the window (1.5 times the layout) does not fit at its stored place.
screen_w=1280 screen_h=1024
displayfile="$(mktemp)"
Xvfb -displayfd 3 -screen 0 "${screen_w}x${screen_h}x24" -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.1; done
[ -s "$displayfile" ] || { echo "the virtual X server did not start"; exit 1; }
export DISPLAY=":$(head -1 "$displayfile")"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

"$here/../../cmake/wine-run"
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
wine reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
# The DPI is read when a prefix's first program starts: the server of the settings above ends first.
wineserver -w

# From a scratch folder on drive C:, so the program's drive is the prefix's and nothing it writes lands elsewhere.
work="$(mktemp -d "$WINEPREFIX/drive_c/smoke.XXXXXX")"
(cd "$work" && exec wine "$program") >"$work/app.log" 2>&1 &
app=$!
title='Test Korrimel V0.4 (Ardeno 12/2002)'
window=""
for _ in $(seq 200); do
  window="$(xdotool search --name '^Test Korrimel V0\.4 \(Ardeno 12/2002\)$' 2>/dev/null | head -1 || true)"
  [ -n "$window" ] && [ "$(xwininfo -id "$window" | awk '/Map State/{print $3}')" = IsViewable ] && break
  window=""
  sleep 0.1
done
[ -n "$window" ] || { echo "the window '$title' did not appear"; exit 1; }
sleep 1

# Wine draws the frame inside the X window (the prefix leaves its windows unmanaged), so the X geometry is the outer
# rectangle. The frame is as wide on the left, right and bottom as the caption bar is inset from the window's sides;
# below the caption bar one row separates it from the client area. The client area's top-left pixel must then be
# the top panel's raised edge, the lightest colour, which the frame's face colour beside and above it is not.
read -r wx wy ww wh < <(xwininfo -id "$window" |
  awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
import -window root "$work/screen.png"
client="$(convert "$work/screen.png" -crop "${ww}x${wh}+${wx}+${wy}" +repage ppm:- | python3 -c '
import sys
data = sys.stdin.buffer.read()
fields, pos = [], 0
while len(fields) < 4:
    while data[pos:pos + 1].isspace(): pos += 1
    end = pos
    while not data[end:end + 1].isspace(): end += 1
    fields.append(data[pos:end]); pos = end
pos += 1
w, h = int(fields[1]), int(fields[2])
px = lambda x, y: data[pos + 3 * (y * w + x):pos + 3 * (y * w + x) + 3]
# The caption bar: the first run of rows in the middle column in one strongly coloured shade.
mid, top = w // 2, None
for y in range(h // 3):
    r, g, b = px(mid, y)
    if max(r, g, b) - min(r, g, b) > 60:
        top = y; break
if top is None: sys.exit("no caption bar")
colour = px(mid, top)
bottom = top
while bottom + 1 < h and px(mid, bottom + 1) == colour: bottom += 1
xs = [x for y in range(top, bottom + 1) for x in range(w) if px(x, y) == colour]
left, right = min(xs), max(xs)
frame = left
if w - 1 - right != frame: sys.exit("the frame is %d wide on the left and %d on the right" % (frame, w - 1 - right))
cx, cy = frame, bottom + 2
cw, ch = w - 2 * frame, h - frame - cy
corner = px(cx, cy)
if not (corner == px(cx + 1, cy) == px(cx, cy + 1) and corner != px(cx - 1, cy) and corner != px(cx, cy - 1)
        and sum(corner) >= sum(px(cx - 1, cy))):
    sys.exit("no panel edge at the client area top-left (%d,%d)" % (cx, cy))
print(cx, cy, cw, ch)
')" || { echo "the client area: $client"; exit 1; }
read -r cx cy cw ch <<<"$client"
expected="$(scale 726)x$(scale 427)"
[ "${cw}x${ch}" = "$expected" ] || { echo "client area ${cw}x${ch} at $dpi dpi, expected $expected"; exit 1; }
# At its stored place, moved left or up only as far as it takes to keep it on the screen (Wine's work area here).
want_x=$(($(scale 227) < screen_w - ww ? $(scale 227) : screen_w - ww))
want_y=$(($(scale 107) < screen_h - wh ? $(scale 107) : screen_h - wh))
[ "$wx,$wy" = "$want_x,$want_y" ] || { echo "window at $wx,$wy (${ww}x$wh), expected $want_x,$want_y"; exit 1; }

# Screen points from layout points: the Test button (8,16 161x25 in the top panel) and the pane below the panel.
at() { echo "$((wx + cx + $(scale "$1"))) $((wy + cy + $(scale "$2")))"; }
read -r test_x test_y <<<"$(at 88 28)"
read -r pane_x pane_y <<<"$(at 363 250)"

read_pane "$pane_x" "$pane_y" '^Hi,$'
check_help_text

# The program is on drive C:, the prefix's folder; Wine counts as free the blocks that unprivileged users may take.
report_matches_free_space "$pane_x" "$pane_y" "$test_x" "$test_y" "$work" available || exit 1
kill -0 "$app" 2>/dev/null || { echo "the program ended early"; exit 1; }

# read_pane with the clipboard cleared first: a pane that is gone would leave an earlier copy there to be read back.
read_pane_afresh() {
  printf 'nothing copied' | xclip -selection clipboard
  read_pane "$@"
}

# How much of the pane is drawn in the selection's colour: the most frequent strongly coloured shade (text and
# background are grey shades), counted in a screenshot of the pane's middle.
selection_pixels() {
  import -window root "$work/selection.png"
  convert "$work/selection.png" -crop "$(scale 600)x$(scale 200)+$((wx + cx + $(scale 20)))+$((wy + cy + $(scale 100)))" \
    +repage ppm:- | python3 -c '
import collections, sys
data = sys.stdin.buffer.read()
fields, pos = [], 0
while len(fields) < 4:
    while data[pos:pos + 1].isspace(): pos += 1
    end = pos
    while not data[end:end + 1].isspace(): end += 1
    fields.append(data[pos:end]); pos = end
pos += 1
pixels = [data[i:i + 3] for i in range(pos, len(data) - 2, 3)]
coloured = collections.Counter(p for p in pixels if max(p) - min(p) > 60)
print(coloured.most_common(1)[0][1] if coloured else 0)'
}

# The whole report selected in the pane shows; once the focus has gone on to the Test button it is hidden.
xdotool mousemove "$pane_x" "$pane_y" click 1 key ctrl+a
sleep 0.3
shown="$(selection_pixels)"
xdotool key Tab
sleep 0.3
hidden="$(selection_pixels)"
if [ "$shown" -lt 1000 ] || [ "$hidden" -gt $((shown / 20)) ]; then
  echo "selection: $shown pixels in its colour with the focus in the pane, $hidden once it has left"
  exit 1
fi

# Escape, Alt alone (the window's menu mode) and Escape, Alt+Down (opens the drive list) and Escape, then Tab on
# to the next control, round all five: nothing may close or destroy anything. Tab back into the pane must not
# select the report, or the ">" typed after the round would replace it rather than follow the "<".
xdotool mousemove "$pane_x" "$pane_y" click 1 key ctrl+End type "<"
for stop in pane test-button drive-box fill-button spin-box; do
  for keys in Escape alt Escape alt+Down Escape Tab; do
    xdotool key "$keys"
    sleep 0.15
  done
done
xdotool type ">"
sleep 0.3
lines_before=${#pane_lines[@]}
read_pane_afresh "$pane_x" "$pane_y"
if [ "${#pane_lines[@]}" -ne "$lines_before" ] || [[ "${pane_lines[-1]}" != *"<>" ]]; then
  echo "after the keyboard round the pane does not end in '<>' with its $lines_before lines"
  print_pane
  exit 1
fi
kill -0 "$app" 2>/dev/null || { echo "the program ended during the keyboard round"; exit 1; }

# Alt+T from the pane runs a new report.
xdotool key alt+t
sleep 0.5
read_pane_afresh "$pane_x" "$pane_y" '^-{12}$'
check_report || exit 1

# Alt+M to the spin box, 2 typed there, Alt+F fills 2 MB into c:\X.BIN (the prefix's drive C:), Alt+S on the
# disabled STOP does nothing.
rm -f "$WINEPREFIX/drive_c/X.BIN"
report_lines=${#pane_lines[@]}
xdotool key alt+m
sleep 0.2
xdotool key End BackSpace BackSpace BackSpace BackSpace type 2
xdotool key alt+f
sleep 0.5
xdotool key alt+s
# The flush at the end waits for the disk, which other tests keep busy.
for _ in $(seq 20); do
  sleep 0.5
  read_pane "$pane_x" "$pane_y"
  [[ "${pane_lines[-1]}" == "... "* ]] && break
done
if [ "${#pane_lines[@]}" -ne $((report_lines + 2)) ] || [ "${pane_lines[-2]}" != "Filling Dummy-File..." ] ||
  [ "${pane_lines[-1]}" != "... finished" ]; then
  echo "the fill by access keys did not add its two lines to the report"
  print_pane
  exit 1
fi
size="$(stat -c %s "$WINEPREFIX/drive_c/X.BIN" 2>/dev/null || echo none)"
rm -f "$WINEPREFIX/drive_c/X.BIN"
[ "$size" = $((2 * 1048576)) ] || { echo "c:\X.BIN holds $size bytes after a fill of 2 MB"; exit 1; }

# Alt+F4 in the focused window is the system menu's Close, the same WM_CLOSE as the close box.
xdotool mousemove "$pane_x" "$pane_y" click 1
sleep 0.2
xdotool key alt+F4
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then echo "the program did not end after Alt+F4"; exit 1; fi
status=0
wait "$app" || status=$?
app=""
[ "$status" -eq 0 ] || { echo "exit status $status"; exit 1; }
[ -z "$(ls -A "$work" | grep -vx -e app.log -e screen.png -e selection.png)" ] || { echo "unexpected files: $(ls -A "$work")"; exit 1; }
echo "ok at $dpi dpi: client area ${cw}x${ch} at $((wx + cx)),$((wy + cy))"
