#!/usr/bin/env bash
# Starts the Windows program under Wine on a virtual X server of its own and uses it as a person would: the window
# inside the screen and its client area at the screen's DPI, the help text and the report read back through the
# clipboard, Escape, Tab and Alt keys in every control, a small fill by access keys, then Alt+F4.
# Usage: wine_smoke_test.sh korrimel.exe PREFIX [DPI, default 96]
# PREFIX is a Wine prefix for this test alone (made on first use), since the DPI is a setting of the prefix and the
# window tests in the shared prefix show windows of their own where this one clicks.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../harness.sh"
enter_private_mounts "$0" "$@"
program="$(realpath "$1")"
prefix="$2"
dpi="${3:-96}"
. "$here/pane_checks.sh"
require_tools Xvfb xdpyinfo xdotool xclip xwininfo import convert python3 wine wineserver

# The 96-dpi layout in screen pixels, rounded as the program's MulDiv rounds (halves away from zero).
scale() { echo $((($1 * dpi + 48) / 96)); }

use_wine_prefix "$prefix"
work="" logs="" own_drive="" letter=q
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null || true
  # Only this test's prefix: its server and whatever still runs in it, so no process outlives the display.
  [ -n "${xvfb:-}" ] && end_wine_server
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  if [ -n "$own_drive" ]; then
    rm -f "$WINEPREFIX/dosdevices/$letter:"
    umount -l "$work" 2>/dev/null || true
  fi
  [ -n "$work" ] && rm -rf "$work"
  [ -n "$logs" ] && rm -rf "$logs"
  true
}
trap cleanup EXIT
# The server of the prefix opens the program's files, so on a drive of the test's own it must run in the test's
# mount namespace: one left over from an earlier run, outside it, would see the plain folder under the mount.
[ -n "$own_mounts" ] && { wineserver -k 2>/dev/null || true; }

# A common office screen: at 144 dpi the window (1.5 times the layout) does not fit at its stored place.
# What the program prints and the screenshots go to $logs.
screen_w=1280 screen_h=1024
logs="$(mktemp -d)"
start_virtual_x "$logs" "${screen_w}x${screen_h}" || exit 1

wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
wine reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
# The DPI is read when a prefix's first program starts: the server of the settings above ends first.
wineserver -w

# From a scratch folder, so nothing the program writes lands elsewhere; that folder's drive is the one the program
# reports on. Where allowed it is a tmpfs of this test's own (4.5 GB, above the 4 GB wrap) that nothing else writes
# to, mapped to a letter of this prefix; otherwise a folder on the prefix's drive C:. What the program prints and
# the screenshot go elsewhere.
if [ -n "$own_mounts" ]; then
  work="$logs/drive"
  mkdir "$work"
else
  work="$(mktemp -d "$WINEPREFIX/drive_c/smoke.XXXXXX")"
fi
rm -f "$WINEPREFIX/dosdevices/$letter:"  # left by a run that was killed
if own_drive_mount "$work" $((4608 * 1048576)); then
  own_drive=1
  ln -s "$work" "$WINEPREFIX/dosdevices/$letter:"
fi
(cd "$work" && exec wine "$program") >"$logs/app.log" 2>&1 &
app=$!
title='Test Korrimel V0.4 (Ardeno 12/2002)'
window=""
window_shown() {
  window="$(xdotool search --name '^Test Korrimel V0\.4 \(Ardeno 12/2002\)$' 2>/dev/null | head -1 || true)"
  [ -n "$window" ] && [ "$(xwininfo -id "$window" | awk '/Map State/{print $3}')" = IsViewable ]
}
wait_for 60 window_shown || { echo "the window '$title' did not appear"; cat "$logs/app.log"; exit 1; }

# Wine draws the frame inside the X window (the prefix leaves its windows unmanaged), so the X geometry is the outer
# rectangle. The frame is as wide on the left, right and bottom as the caption bar is inset from the window's sides;
# below the caption bar one row separates it from the client area. The client area's top-left pixel must then be
# the top panel's raised edge, the lightest colour, which the frame's face colour beside and above it is not.
# Sets wx wy (the window) and cx cy cw ch (its client area), or says in $client what is wrong; on a busy machine
# the window may not be painted yet, so this is tried until it holds.
client_area_as_laid_out() {
  read -r wx wy ww wh < <(xwininfo -id "$window" |
    awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
  import -window root "$logs/screen.png"
  client="$(convert "$logs/screen.png" -crop "${ww}x${wh}+${wx}+${wy}" +repage -depth 8 rgb:- | python3 -c '
import sys
# Raw RGB, three bytes a pixel, rows of the width given.
data = sys.stdin.buffer.read()
w = int(sys.argv[1]); h = len(data) // (3 * w)
px = lambda x, y: data[3 * (y * w + x):3 * (y * w + x) + 3]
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
' "$ww" 2>&1)" || return 1
  read -r cx cy cw ch <<<"$client"
  local expected want_x want_y
  expected="$(scale 726)x$(scale 427)"
  [ "${cw}x${ch}" = "$expected" ] || { client="client area ${cw}x${ch} at $dpi dpi, expected $expected"; return 1; }
  # At its stored place, moved left or up only as far as it takes to keep it on the screen (Wine's work area here).
  want_x=$(($(scale 227) < screen_w - ww ? $(scale 227) : screen_w - ww))
  want_y=$(($(scale 107) < screen_h - wh ? $(scale 107) : screen_h - wh))
  [ "$wx,$wy" = "$want_x,$want_y" ] || { client="window at $wx,$wy (${ww}x$wh), expected $want_x,$want_y"; return 1; }
}
wait_for 30 client_area_as_laid_out || { echo "the client area: $client"; exit 1; }

# Screen points from layout points: the Test button (8,16 161x25 in the top panel) and the pane below the panel.
at() { echo "$((wx + cx + $(scale "$1"))) $((wy + cy + $(scale "$2")))"; }
read -r test_x test_y <<<"$(at 88 28)"
read -r pane_x pane_y <<<"$(at 363 250)"

read_pane "$pane_x" "$pane_y" '^Hi,$' '^ $'
check_help_text

# The program's drive is its folder's; Wine counts as free the blocks that unprivileged users may take.
report_matches_free_space "$pane_x" "$pane_y" "$test_x" "$test_y" "$work" available || exit 1
kill -0 "$app" 2>/dev/null || { echo "the program ended early"; exit 1; }

# How much of the pane is drawn in the selection's colour: the most frequent strongly coloured shade (text and
# background are grey shades), counted in a screenshot of the pane's middle.
selection_pixels() {
  import -window root "$logs/selection.png"
  convert "$logs/selection.png" -crop "$(scale 600)x$(scale 200)+$((wx + cx + $(scale 20)))+$((wy + cy + $(scale 100)))" \
    +repage -depth 8 rgb:- | python3 -c '
import collections, sys
data = sys.stdin.buffer.read()
pixels = [data[i:i + 3] for i in range(0, len(data) - 2, 3)]
coloured = collections.Counter(p for p in pixels if max(p) - min(p) > 60)
print(coloured.most_common(1)[0][1] if coloured else 0)'
}

# The whole report selected in the pane shows; once the focus has gone on to the Test button it is hidden. Each
# waited for until the screen shows it: the program paints after it has handled the keys.
selection_shown() { shown="$(selection_pixels)" && [ "$shown" -ge 1000 ]; }
selection_hidden() { hidden="$(selection_pixels)" && [ "$hidden" -le $((shown / 20)) ]; }
xdotool mousemove "$pane_x" "$pane_y" click 1 key ctrl+a
shown=0 hidden=""
wait_for 30 selection_shown && xdotool key Tab && wait_for 30 selection_hidden || {
  echo "selection: $shown pixels in its colour with the focus in the pane, ${hidden:-none counted} once it has left"
  exit 1
}

# Escape, Alt alone (the window's menu mode) and Escape, Alt+Down (opens the drive list) and Escape, then Tab on
# to the next control, round all five: nothing may close or destroy anything. Tab back into the pane must not
# select the report, or the ">" typed after the round would replace it rather than follow the "<".
# The program handles the keys in the order sent.
xdotool mousemove "$pane_x" "$pane_y" click 1 key ctrl+End type "<"
for stop in pane test-button drive-box fill-button spin-box; do
  xdotool key Escape alt Escape alt+Down Escape Tab
done
xdotool type ">"
lines_before=${#pane_lines[@]}
read_pane "$pane_x" "$pane_y" '' '<>$'
if [ "${#pane_lines[@]}" -ne "$lines_before" ] || [[ "${pane_lines[-1]}" != *"<>" ]]; then
  echo "after the keyboard round the pane does not end in '<>' with its $lines_before lines"
  print_pane
  exit 1
fi
kill -0 "$app" 2>/dev/null || { echo "the program ended during the keyboard round"; exit 1; }

# Alt+T from the pane runs a new report, and Shift+Tab takes the focus back into the pane. The copy is by keys alone:
# while the report runs, the Test button that Alt+T pressed holds the mouse (Wine's buttons report the click before
# they let go of it), so a click into the pane then would go to the button.
xdotool key alt+t shift+Tab
read_pane "" "" '^-{12}$' '^(MAXIMUM SIZE FOR BDE-TEMPFILES .*)?$'
check_report || exit 1

# Alt+M to the spin box, 2 typed there, Alt+F fills 2 MB into X.BIN at the top of the program's drive (the test's
# own, or the prefix's drive C:), Alt+S on the disabled STOP does nothing.
dummy="$WINEPREFIX/drive_c/X.BIN"
[ -n "$own_drive" ] && dummy="$work/X.BIN"
rm -f "$dummy"
report_lines=${#pane_lines[@]}
xdotool key alt+m key End BackSpace BackSpace BackSpace BackSpace type 2
xdotool key alt+f
read_pane "$pane_x" "$pane_y" '' '^\.\.\. '
# The copy after it shows the pane as Alt+S left it: the program handles the keys in the order sent.
xdotool key alt+s
read_pane "$pane_x" "$pane_y"
if [ "${#pane_lines[@]}" -ne $((report_lines + 2)) ] || [ "${pane_lines[-2]}" != "Filling Dummy-File..." ] ||
  [ "${pane_lines[-1]}" != "... finished" ]; then
  echo "the fill by access keys did not add its two lines to the report"
  print_pane
  exit 1
fi
size="$(stat -c %s "$dummy" 2>/dev/null || echo none)"
rm -f "$dummy"
[ "$size" = $((2 * 1048576)) ] || { echo "X.BIN holds $size bytes after a fill of 2 MB"; exit 1; }

# Alt+F4 in the focused window is the system menu's Close, the same WM_CLOSE as the close box.
xdotool mousemove "$pane_x" "$pane_y" click 1
close_and_check alt+F4
[ -z "$(ls -A "$work")" ] || fail "unexpected files: $(ls -A "$work")"
if [ -n "$own_drive" ]; then where="a drive of its own ($letter:)"; else where="drive C:"; fi
echo "ok at $dpi dpi: client area ${cw}x${ch} at $((wx + cx)),$((wy + cy)); the report counted $report_free_bytes free bytes on $where"
