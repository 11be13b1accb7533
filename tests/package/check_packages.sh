#!/usr/bin/env bash
# Checks what tools/package built as those who receive it meet it: the Debian source and binary packages through
# lintian and what they unpack to, the Windows zip through what it unpacks to, all named and stamped with the
# project's one version; that a second build of the Debian packages in another folder gave the same files; then
# installs the package on a plain Debian (install_test.sh) and runs its autopkgtest there (autopkgtest.sh), either
# of which may skip.
# Usage: check_packages.sh <folder tools/package wrote> <the Windows program tools/build-windows built and checked>
#                          [<folder a second tools/package --deb wrote, from another build folder>]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
dist="$(realpath "$1")"
win_exe="$(realpath "$2")"
again="${3:+$(realpath "$3")}"
version="$(sed -n 's/^project(korrimel VERSION \([0-9.]*\) .*/\1/p' "$here/../../CMakeLists.txt")"
[ -n "$version" ] || { echo "no project version in CMakeLists.txt"; exit 1; }
arch="$(dpkg --print-architecture)"
# The Debian packages carry the release they were built on, this machine's (see tools/package).
release="$(. /etc/os-release && echo "${VERSION_ID:-}")"
deb_version="$version${release:+~deb$release}"
changes="$dist/korrimel_${deb_version}_$arch.changes"
deb="$dist/korrimel_${deb_version}_$arch.deb"
dbgsym="$dist/korrimel-dbgsym_${deb_version}_$arch.deb"
zip="$dist/korrimel-${version}-win32.zip"
fail() { echo "FAIL: $*"; exit 1; }
for f in "$changes" "$dist/korrimel_$deb_version.dsc" "$deb" "$dbgsym" "$zip"; do
  [ -f "$f" ] || fail "no $f (file names carry the project version, $version, and the Debian release's, $deb_version)"
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The Debian packages: the source package, both binary packages and the build's record, as an archive's checks
# see them, pedantic hints included (an override carries its reason beside it).
TMPDIR="$work" lintian --pedantic --display-info --fail-on error,warning,pedantic --tag-display-limit 0 "$changes" ||
  fail "lintian has complaints about $changes"
[ "$(dpkg-deb -f "$deb" Version)" = "$deb_version" ] || fail "package version $(dpkg-deb -f "$deb" Version), not $deb_version"
mkdir "$work/deb" "$work/dbgsym"
dpkg-deb -x "$deb" "$work/deb"
dpkg-deb -x "$dbgsym" "$work/dbgsym"
for f in usr/bin/korrimel usr/share/applications/korrimel.desktop usr/share/icons/hicolor/scalable/apps/korrimel.svg \
  usr/share/icons/hicolor/{16x16,32x32,48x48,256x256}/apps/korrimel.png usr/share/man/man1/korrimel.1.gz \
  usr/share/metainfo/invalid.korrimel.korrimel.metainfo.xml usr/share/doc/korrimel/{copyright,changelog.gz}; do
  [ -f "$work/deb/$f" ] || fail "$deb lacks $f"
done
# The licence in the machine-readable copyright file is LICENSE's, word for word.
python3 - "$work/deb/usr/share/doc/korrimel/copyright" "$here/../../LICENSE" <<'EOF' ||
import sys
paragraphs = open(sys.argv[1]).read().split("\n\n")
terms = next(p for p in paragraphs if p.startswith("License: Expat\n ")).splitlines()[1:]
terms = ["" if line == " ." else line[1:] for line in terms]
licence = open(sys.argv[2]).read().splitlines()
licence = licence[next(i for i, line in enumerate(licence) if line.startswith("Permission")):]
sys.exit(terms != licence)
EOF
  fail "the package's copyright does not carry LICENSE's terms"
zcat "$work/deb/usr/share/man/man1/korrimel.1.gz" | grep -q "^\.TH KORRIMEL 1 .*korrimel $version" ||
  fail "the manual page does not carry version $version"
# Hints count too: a menu entry in two main categories shows up twice in the menu.
validation="$(desktop-file-validate "$work/deb/usr/share/applications/korrimel.desktop" 2>&1)" || true
[ -z "$validation" ] || fail "desktop-file-validate: $validation"
# What software centres read of it, as installed.
"$here/../metainfo_test.sh" "$work/deb/usr/share/metainfo/invalid.korrimel.korrimel.metainfo.xml" "$version" \
  "$work/deb/usr/share/applications/korrimel.desktop" >"$work/metainfo.log" ||
  { cat "$work/metainfo.log"; fail "the package's AppStream metainfo"; }
# The program stripped of its symbols and of the compilers' .comment notes, its debugging symbols in the -dbgsym
# package under its build id, both packages compressed with xz.
! readelf -S -W "$work/deb/usr/bin/korrimel" | grep -qE ' \.(symtab|comment) ' ||
  fail "usr/bin/korrimel keeps its symbols or its .comment section"
build_id="$(readelf -n "$work/deb/usr/bin/korrimel" | sed -n 's/^ *Build ID: //p')"
[ -n "$build_id" ] && [ -f "$work/dbgsym/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug" ] ||
  fail "$dbgsym holds no debugging symbols for usr/bin/korrimel (build id '$build_id')"
for f in "$deb" "$dbgsym"; do
  ar t "$f" | grep -qx data.tar.xz || fail "$(basename "$f") is not compressed with xz: $(ar t "$f" | tr '\n' ' ')"
done
# Built again from the same sources in another folder: the same packages, byte for byte (the builds' records name
# their folders, and differ).
if [ -n "$again" ]; then
  for f in "$deb" "$dbgsym" "$dist/korrimel_$deb_version.dsc" "$dist/korrimel_$deb_version.tar.xz"; do
    cmp "$f" "$again/$(basename "$f")" || fail "a second build gave another $(basename "$f")"
  done
fi

# The Windows zip: the program tools/build-windows checked, and the two texts with Windows line ends.
mkdir "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$zip")
[ "$(cd "$work/zip" && ls -A | sort | tr '\n' ' ')" = "LICENSE.txt README.txt korrimel.exe " ] ||
  fail "the zip holds $(ls -A "$work/zip" | tr '\n' ' ')"
cmp -s "$work/zip/korrimel.exe" "$win_exe" || fail "the zip's korrimel.exe is not $win_exe"
# Dated as the release (debian/changelog's newest entry) in its header, whatever was built before: the same sources
# give the same zip.
pe_header="$(od -An -t u4 -j 60 -N 4 "$work/zip/korrimel.exe" | tr -d ' ')"
linked="$(od -An -t u4 -j $((pe_header + 8)) -N 4 "$work/zip/korrimel.exe" | tr -d ' ')"
released="$(dpkg-parsechangelog -l "$here/../../debian/changelog" -S Timestamp)"
[ "$linked" = "$released" ] ||
  fail "the zip's korrimel.exe is dated $(date -u -d "@$linked"), not as the release ($(date -u -d "@$released"))"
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
echo "ok: $(basename "$changes"), the packages it lists, and $(basename "$zip")"

# Installed on a plain root of the Debian release it was built for, then the package's own tests (debian/tests) run
# there by autopkgtest; either may skip where it cannot run. A skip, with its reason, goes to $KORRIMEL_SKIPPED_LOG
# where that is set (tools/run-tests' summary).
may_skip() {
  local status=0 output
  output="$(mktemp)"
  set +e
  "$@" 2>&1 | tee "$output"
  status="${PIPESTATUS[0]}"
  set -e
  if [ "$status" -eq 77 ] && [ -n "${KORRIMEL_SKIPPED_LOG:-}" ]; then
    echo "$(basename "$1" .sh): $(sed -n 's/^SKIP: //p' "$output" | head -1)" >>"$KORRIMEL_SKIPPED_LOG"
  fi
  rm -f "$output"
  [ "$status" -eq 0 ] || [ "$status" -eq 77 ] || exit "$status"
}
may_skip "$here/install_test.sh" "$deb"
may_skip "$here/autopkgtest.sh" "$changes"
