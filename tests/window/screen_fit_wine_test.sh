#!/usr/bin/env bash
# The window tests that read where the window and every control are shown, under Wine at a high DPI on small
# screens: 800x600, 1024x768 and 1280x1024, each on a virtual X server of its own.
# Usage: screen_fit_wine_test.sh korrimel_window_tests.exe PREFIX DPI
# PREFIX is a Wine prefix for this test alone (made on first use): the DPI is a setting of the prefix.
set -euo pipefail
here="$(dirname "$(realpath "$0")")"
. "$here/../harness.sh"
tests="$(realpath "$1")"
prefix="$2"
dpi="$3"
require_tools Xvfb xdpyinfo wine wineserver
work="$(mktemp -d)"
# Only this test's prefix: its server and what still runs in it, so that no process outlives the display.
stop_x() {
  end_wine_server
  stop_virtual_x
}
trap 'stop_x; rm -rf "$work"' EXIT

start_virtual_x "$work" || exit 1
use_wine_prefix "$prefix"
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
wine reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
# The DPI is read when a prefix's first program starts: the server of the settings above ends first.
wineserver -w
stop_x

for screen in 800x600 1024x768 1280x1024; do
  start_virtual_x "$work" "$screen" || exit 1
  status=0
  wine "$tests" --gtest_brief=1 --gtest_filter='ScreenFit*:MainForm/ControlLayoutTest.*' >"$work/tests.log" 2>&1 ||
    status=$?
  grep -v '^wine: ' "$work/tests.log" || true
  [ "$status" -eq 0 ] || { echo "at $dpi dpi on $screen: the tests failed (status $status)"; exit 1; }
  echo "at $dpi dpi on $screen: passed"
  stop_x
done
