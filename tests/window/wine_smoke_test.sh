#!/usr/bin/env bash
# Starts the Windows program under Wine on a virtual X server of its own and uses it as a person would: the client
# area at the screen's DPI, the help text and the report read back through the clipboard, then Alt+F4.
# Usage: wine_smoke_test.sh korrimel.exe PREFIX [DPI, default 96]
# PREFIX is a Wine prefix for this test alone (made on first use), since the DPI is a setting of the prefix and the
# window tests in the shared prefix show windows of their own where this one clicks.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../own_drive.sh"
own_drive_enter "$0" "$@"
program="$(realpath "$1")"
prefix="$2"
dpi="${3:-96}"
. "$here/pane_checks.sh"
for tool in Xvfb xdpyinfo xdotool xclip xwininfo import convert python3 wine wineserver; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (tools/install-deps installs it)"; exit 77; }
done

# The 96-dpi layout in screen pixels, rounded as the program's MulDiv rounds (halves away from zero).
scale() { echo $((($1 * dpi + 48) / 96)); }

export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work="" logs="" own_drive="" letter=q
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null || true
  # Only this test's prefix: its server and whatever still runs in it, so no process outlives the display.
  [ -n "${xvfb:-}" ] && { wineserver -k 2>/dev/null || true; }
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  if [ -n "$own_drive" ]; then
    rm -f "$WINEPREFIX/dosdevices/$letter:"
    umount -l "$work" 2>/dev/null || true
  fi
  [ -n "$work" ] && rm -rf "$work"
  [ -n "$logs" ] && rm -rf "$logs"
  [ -n "${displayfile:-}" ] && rm -f "$displayfile"
  true
}
trap cleanup EXIT
# The server of the prefix opens the program's files, so on a drive of the test's own it must run in the test's
# mount namespace: one left over from an earlier run, outside it, would see the plain folder under the mount.
[ -n "$own_mounts" ] && { wineserver -k 2>/dev/null || true; }

# The server picks a free display number itself and tells it, so tests running side by side never share one.
# Large enough for the window at 144 dpi, which is placed and sized at 1.5 times the layout.
displayfile="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
xvfb=$!
wait_for 30 test -s "$displayfile" || { echo "the virtual X server did not start"; exit 1; }
export DISPLAY=":$(head -1 "$displayfile")"
wait_for 30 xdpyinfo >/dev/null 2>&1 || { echo "the virtual X server does not answer"; exit 1; }

"$here/../../cmake/wine-run"
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
wine reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
# The DPI is read when a prefix's first program starts: the server of the settings above ends first.
wineserver -w

# From a scratch folder, so nothing the program writes lands elsewhere; that folder's drive is the one the program
# reports on. Where allowed it is a tmpfs of this test's own (4.5 GB, above the 4 GB wrap) that nothing else writes
# to, mapped to a letter of this prefix; otherwise a folder on the prefix's drive C:. What the program prints and
# the screenshot go elsewhere.
logs="$(mktemp -d)"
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
sleep 1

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
  client="$(convert "$logs/screen.png" -crop "${ww}x${wh}+${wx}+${wy}" +repage ppm:- | python3 -c '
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
' 2>&1)" || return 1
  read -r cx cy cw ch <<<"$client"
  local expected
  expected="$(scale 726)x$(scale 427)"
  [ "${cw}x${ch}" = "$expected" ] || { client="client area ${cw}x${ch} at $dpi dpi, expected $expected"; return 1; }
  [ "$wx,$wy" = "$(scale 227),$(scale 107)" ] || { client="window at $wx,$wy, expected $(scale 227),$(scale 107)"; return 1; }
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

# Alt+F4 in the focused window is the system menu's Close, the same WM_CLOSE as the close box.
xdotool mousemove "$pane_x" "$pane_y" click 1
sleep 0.2
xdotool key alt+F4
ended() { ! kill -0 "$app" 2>/dev/null; }
wait_for 30 ended || { echo "the program did not end after Alt+F4"; exit 1; }
status=0
wait "$app" || status=$?
app=""
[ "$status" -eq 0 ] || { echo "exit status $status"; cat "$logs/app.log"; exit 1; }
[ -z "$(ls -A "$work")" ] || { echo "unexpected files: $(ls -A "$work")"; exit 1; }
if [ -n "$own_drive" ]; then where="a drive of its own ($letter:)"; else where="drive C:"; fi
echo "ok at $dpi dpi: client area ${cw}x${ch} at $((wx + cx)),$((wy + cy)); the report counted $report_free_bytes free bytes on $where"
