#!/usr/bin/env bash
# The window tests that read where the window and every control are shown, under Wine at a high DPI on small
# screens: 800x600, 1024x768 and 1280x1024, each on a virtual X server of its own.
# Usage: screen_fit_wine_test.sh korrimel_window_tests.exe PREFIX DPI
# PREFIX is a Wine prefix for this test alone (made on first use): the DPI is a setting of the prefix.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tests="$(realpath "$1")"
prefix="$2"
dpi="$3"
. "$here/pane_checks.sh"
for tool in Xvfb xdpyinfo wine wineserver; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (tools/install-deps installs it)"; exit 77; }
done
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb="" displayfile="$(mktemp)"
stop_x() {
  # Only this test's prefix: its server and what still runs in it, so that no process outlives the display.
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  xvfb=""
}
trap 'stop_x; rm -f "$displayfile"' EXIT
start_x() {
  : >"$displayfile"
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset 3>"$displayfile" >/dev/null 2>&1 &
  xvfb=$!
  wait_for 30 test -s "$displayfile" || { echo "the virtual X server did not start"; exit 1; }
  export DISPLAY=":$(head -1 "$displayfile")"
  wait_for 30 xdpyinfo >/dev/null 2>&1 || { echo "the virtual X server does not answer"; exit 1; }
}

start_x 1024x768
"$here/../../cmake/wine-run"
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
wine reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
# The DPI is read when a prefix's first program starts: the server of the settings above ends first.
wineserver -w
stop_x

for screen in 800x600 1024x768 1280x1024; do
  start_x "$screen"
  status=0
  wine "$tests" --gtest_brief=1 --gtest_filter='ScreenFit*:MainForm/ControlLayoutTest.*' >"$prefix.log" 2>&1 || status=$?
  grep -v '^wine: ' "$prefix.log" || true
  [ "$status" -eq 0 ] || { echo "at $dpi dpi on $screen: the tests failed (status $status)"; exit 1; }
  echo "at $dpi dpi on $screen: passed"
  stop_x
done
