#!/usr/bin/env bash
# Reads the built program's window through the desktop's accessibility interface, as a screen reader would, on a
# virtual X server and a session bus of its own (the accessibility bus and registry start on that bus, for it alone).
# Skipped, with a message, where pyatspi or the accessibility bus is missing.
set -euo pipefail
program="$(realpath "$1")"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../harness.sh"
# Debian's python modules belong to the system's interpreter, whichever python3 comes first on PATH.
python=/usr/bin/python3
for tool in Xvfb xdpyinfo dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (tools/install-deps installs it)"; exit 77; }
done
[ -x "$python" ] && "$python" -c 'import pyatspi' 2>/dev/null ||
  { echo "SKIP: pyatspi is not installed for $python (tools/install-deps installs python3-pyatspi)"; exit 77; }
[ -f /usr/share/dbus-1/services/org.a11y.Bus.service ] ||
  { echo "SKIP: the accessibility bus is not installed (tools/install-deps installs at-spi2-core)"; exit 77; }

work="$(mktemp -d)"
cleanup() {
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start_virtual_x "$work" || exit 1

# The accessibility bus puts its socket in the runtime folder: this test's own. No bus address from outside is used.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
unset AT_SPI_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS
# From a scratch folder, so nothing the program might write lands anywhere else.
cd "$work"
status=0
dbus-run-session -- "$python" "$here/accessible_tree.py" "$program" 2>"$work/bus.log" || status=$?
[ "$status" -eq 0 ] || { echo "messages of the buses:"; cat "$work/bus.log"; }
exit "$status"
