#!/usr/bin/env bash
# The program built as tools/run-app builds it (the program's target alone, no tests), installed with cmake --install
# into a prefix of its own, as into ~/.local, and its menu entry started through GLib (gio launch) right away: with
# the prefix's bin folder not on PATH and its share folder not among XDG_DATA_DIRS, as in the session that was
# running when the program was installed. The window must appear. The prefix has a space and a dollar sign in its
# name, which the entry's Exec line must quote.
# Usage: menu_entry_test.sh <source folder>
set -euo pipefail
source_dir="$(realpath "$1")"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/pane_checks.sh"
for tool in gio Xvfb xdotool xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (tools/install-deps installs it)"; exit 77; }
done
work="$(mktemp -d)"
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; for log in "$work"/*.log; do [ -s "$log" ] && { echo "--- $(basename "$log"):"; cat "$log"; }; done; exit 1; }

build="$work/build"
cmake -S "$source_dir" -B "$build" -DKORRIMEL_BUILD_TESTS=OFF -DKORRIMEL_BUILD_BENCH=OFF >"$work/build.log" 2>&1 &&
  cmake --build "$build" -j 4 --target korrimel >>"$work/build.log" 2>&1 || fail "the program did not build"
prefix="$work/home/my \$apps/.local"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "cmake --install failed"
entry="$prefix/share/applications/korrimel.desktop"
[ -f "$entry" ] || fail "no menu entry at $entry"
for f in bin/korrimel share/man/man1/korrimel.1.gz share/icons/hicolor/scalable/apps/korrimel.svg; do
  [ -f "$prefix/$f" ] || fail "the install lacks $f"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" >"$work/validate.log" 2>&1 || true
  [ ! -s "$work/validate.log" ] || fail "desktop-file-validate finds fault with the installed entry"
fi

start_virtual_x "$work" || exit 1
mkdir "$work/home/run"
chmod 700 "$work/home/run"
env -i HOME="$work/home" PATH=/usr/bin:/bin DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$work/home/run" \
  XDG_DATA_DIRS=/usr/local/share:/usr/share \
  gio launch "$entry" >"$work/launch.log" 2>&1 || fail "gio launch refused the menu entry ($(grep '^Exec=' "$entry"))"
wait_for_window || fail "gio launch started no window"
app="$(xdotool getwindowpid "$window")"
[ "$(readlink "/proc/$app/exe")" = "$prefix/bin/korrimel" ] || fail "the window is not the installed program's"
"$here/x11_close.py" "$window"
wait_for 10 sh -c "! kill -0 $app 2>/dev/null" || fail "the program did not end when its window was closed"
app=""
echo "ok: the installed menu entry started the installed program"
