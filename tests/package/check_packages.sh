#!/usr/bin/env bash
# Checks what tools/package built as those who receive it meet it: the Debian package through lintian and what it
# unpacks to, the Windows zip through what it unpacks to, both named and stamped with the project's one version;
# then installs the package on a plain Debian (install_test.sh, which may skip).
# Usage: check_packages.sh <folder tools/package wrote> <the Windows program tools/build-windows built and checked>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
dist="$(realpath "$1")"
win_exe="$(realpath "$2")"
version="$(sed -n 's/^project(korrimel VERSION \([0-9.]*\) .*/\1/p' "$here/../../CMakeLists.txt")"
[ -n "$version" ] || { echo "no project version in CMakeLists.txt"; exit 1; }
deb="$dist/korrimel_${version}_$(dpkg --print-architecture).deb"
zip="$dist/korrimel-${version}-win32.zip"
fail() { echo "FAIL: $*"; exit 1; }
for f in "$deb" "$zip"; do [ -f "$f" ] || fail "no $f (file names carry the project version, $version)"; done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The Debian package.
TMPDIR="$work" lintian --fail-on error --info --tag-display-limit 0 "$deb" || fail "lintian reports errors in $deb"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), not $version"
mkdir "$work/deb"
dpkg-deb -x "$deb" "$work/deb"
for f in usr/bin/korrimel usr/share/applications/korrimel.desktop usr/share/icons/hicolor/scalable/apps/korrimel.svg \
  usr/share/icons/hicolor/{16x16,32x32,48x48,256x256}/apps/korrimel.png usr/share/man/man1/korrimel.1.gz \
  usr/share/doc/korrimel/copyright; do
  [ -f "$work/deb/$f" ] || fail "$deb lacks $f"
done
cmp -s "$work/deb/usr/share/doc/korrimel/copyright" "$here/../../LICENSE" || fail "the package's copyright is not LICENSE"
zcat "$work/deb/usr/share/man/man1/korrimel.1.gz" | grep -q "^\.TH KORRIMEL 1 .*korrimel $version" ||
  fail "the manual page does not carry version $version"
# Hints count too: a menu entry in two main categories shows up twice in the menu.
validation="$(desktop-file-validate "$work/deb/usr/share/applications/korrimel.desktop" 2>&1)" || true
[ -z "$validation" ] || fail "desktop-file-validate: $validation"

# The Windows zip: the program tools/build-windows checked, and the two texts with Windows line ends.
mkdir "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$zip")
[ "$(cd "$work/zip" && ls -A | sort | tr '\n' ' ')" = "LICENSE.txt README.txt korrimel.exe " ] ||
  fail "the zip holds $(ls -A "$work/zip" | tr '\n' ' ')"
cmp -s "$work/zip/korrimel.exe" "$win_exe" || fail "the zip's korrimel.exe is not $win_exe"
for text in README.txt LICENSE.txt; do
  [ "$(grep -c '' "$work/zip/$text")" = "$(grep -c $'\r$' "$work/zip/$text")" ] || fail "$text has lines without CRLF"
done
sed 's/\r$//' "$work/zip/LICENSE.txt" | cmp -s - "$here/../../LICENSE" || fail "LICENSE.txt is not LICENSE"
# The user's text for Windows from the manual (tests/manual_test.sh checks its form), not the developers' README.
awk -f "$here/../../docs/manual.awk" -v format=text -v version="$version" -v crlf=1 "$here/../../docs/manual.txt" |
  cmp -s - "$work/zip/README.txt" || fail "README.txt is not the manual's text for Windows"
# What Explorer's Details tab shows: the version, the company and the copyright line of LICENSE.
resource() {
  python3 - "$work/zip/korrimel.exe" "$1" <<'EOF'
import re, sys
data = open(sys.argv[1], "rb").read()
key = (sys.argv[2] + "\0").encode("utf-16-le")
found = re.search(re.escape(key) + rb"(?:\0\0)*((?:[^\0]\0)+)\0\0", data)
print(found.group(1).decode("utf-16-le") if found else "")
EOF
}
product_version="$(resource ProductVersion)"
[ "$product_version" = "$version" ] || fail "korrimel.exe's version resource says '$product_version', not $version"
copyright="$(grep -m1 '^Copyright' "$here/../../LICENSE")"
[ "$(resource LegalCopyright)" = "$copyright" ] || fail "korrimel.exe's LegalCopyright is not LICENSE's '$copyright'"
[ -n "$(resource CompanyName)" ] || fail "korrimel.exe's version resource names no company"
echo "ok: $(basename "$deb") and $(basename "$zip")"

status=0
"$here/install_test.sh" "$deb" || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 77 ] || exit "$status"
