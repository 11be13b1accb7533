#!/usr/bin/env bash
# The user's manual in both its forms: the built manual page as man reads it (no warning, its version and a date),
# and the Windows zip's README.txt as Notepad on an old Windows shows it (plain ASCII, CR LF, at most 78 columns,
# nothing about building). Both are made from docs/manual.txt by docs/manual.awk.
# Usage: manual_test.sh <source folder> <the built korrimel.1> <the project's version>
set -euo pipefail
source_dir="$(realpath "$1")" page="$(realpath "$2")" version="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The manual page, checked as lintian checks it: groff's warnings, and lines it cannot fit.
grep -qE "^\.TH KORRIMEL 1 \"[0-9]{4}-[0-9]{2}-[0-9]{2}\" \"korrimel $version\"" "$page" ||
  fail "the page's .TH line lacks a date or version $version: $(grep '^\.TH' "$page")"
if command -v man >/dev/null; then
  LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" >/dev/null 2>"$work/man.log" ||
    fail "man could not format the page: $(cat "$work/man.log")"
  [ ! -s "$work/man.log" ] || fail "man warns about the page: $(cat "$work/man.log")"
  MANWIDTH=80 man -l "$page" 2>/dev/null >"$work/page.txt"
  # Every section that the package's users look for is there.
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS 'USING IT' 'THE DUMMY FILE' 'EXIT STATUS' FILES; do
    grep -qx "$section" "$work/page.txt" || fail "the page has no section $section"
  done
else
  echo "man is not installed (tools/install-deps installs man-db): the page's formatting is not checked"
fi

# The README.txt, made as tools/package makes it.
readme="$work/README.txt"
awk -f "$source_dir/docs/manual.awk" -v format=text -v version="$version" -v crlf=1 -v output="$readme" \
  "$source_dir/docs/manual.txt"
[ -s "$readme" ] || fail "no README.txt made"
[ "$(grep -c '' "$readme")" = "$(grep -c $'\r$' "$readme")" ] || fail "README.txt has lines without CR LF"
! LC_ALL=C grep -n '[^ -~]' <(sed 's/\r$//' "$readme") || fail "README.txt holds characters beyond printable ASCII"
long="$(sed 's/\r$//' "$readme" | awk 'length($0) > 78 { print NR ": " $0 }')"
[ -z "$long" ] || fail "README.txt has lines over 78 columns: $long"
! grep -niE 'cmake|build|compil|apt-get|sudo|tools/|mingw|wine|linux|\]\(|```' "$readme" ||
  fail "README.txt speaks of building or of Linux"
head -1 "$readme" | grep -q "^Korrimel $version" || fail "README.txt does not start with the program's name and version"
for text in 'Run as administrator' 'X.BIN' '... ERROR' '"-1"' 'STOP' 'Windows XP' 'MByte'; do
  grep -qF "$text" "$readme" || fail "README.txt does not mention $text"
done
echo "ok: the manual page and README.txt"
