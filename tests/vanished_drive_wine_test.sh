#!/usr/bin/env bash
# A drive whose link in the prefix's dosdevices is removed while the Wine server runs: Wine keeps it in the
# logical-drive mask until the server ends, and the drive list must leave it out all the same. The drive tests run
# in a prefix of this test's own, against a server that started while e: and f: were linked, and g:, whose folder
# has a label (Wine reads it from .windows-label when the server first looks at the drive).
# Usage: vanished_drive_wine_test.sh korrimel_core_tests.exe PREFIX
set -euo pipefail
tests="$(realpath "$1")"
export WINEPREFIX="$2" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
for tool in wine wineserver; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (tools/install-deps installs it)"; exit 77; }
done
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/harness.sh"
folders="$(mktemp -d)"
cleanup() {
  end_wine_server
  rm -f "$WINEPREFIX/dosdevices/e:" "$WINEPREFIX/dosdevices/f:" "$WINEPREFIX/dosdevices/g:"
  rm -rf "$folders"
}
trap cleanup EXIT
DISPLAY="" "$here/../cmake/wine-run"
wineserver -k 2>/dev/null || true
mkdir "$folders/e" "$folders/f" "$folders/g"
ln -sfn "$folders/e" "$WINEPREFIX/dosdevices/e:"
ln -sfn "$folders/f" "$WINEPREFIX/dosdevices/f:"
# Not in the ANSI code page: a label read narrow would lose the Ü.
printf 'Übung 7\n' >"$folders/g/.windows-label"
ln -sfn "$folders/g" "$WINEPREFIX/dosdevices/g:"
export KORRIMEL_LABELLED_DRIVE="g:Übung 7"
# The server stays up between programs; the first sees both drives.
wineserver -p
DISPLAY="" wine "$tests" --gtest_brief=1 --gtest_filter='Win32Drives.ListIsTheSystemsDrivesInLowerCase' >/dev/null 2>&1
rm "$WINEPREFIX/dosdevices/e:" "$WINEPREFIX/dosdevices/f:"
DISPLAY="" wine "$tests" --gtest_brief=1 --gtest_filter='Win32Drives.*'
