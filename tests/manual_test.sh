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

  # What groff would eat or change if docs/manual.awk let it through: a backslash (d:\X.BIN read as an escape), a
  # line that starts with a dot or a quote (read as a request), a dash (a minus sign, which copies as the "-" of an
  # option, or a hyphen); and the * and _ of a fixed-width line (a configuration file), which are no fonts there. Each source line on the left must read as the line on the right in a page made of these
  # lines alone (each its own paragraph or block, so that it stays one line) and, where it is a line of the manual,
  # in the manual page too. Pages are read as a strict reader shows them: a hyphen as U+2010 (written "‐" below),
  # as groff outside Debian does, so that an option's dash written as a hyphen shows.
  cases="$work/cases.txt"
  cat >"$cases" <<'CASES'
   The *Filename* field then shows the dummy file's name on that drive, such as d:\X.BIN. => The Filename field then shows the dummy file's name on that drive, such as d:\X.BIN.
korrimel - free-space wrap checker and dummy-file filler => korrimel - free‐space wrap checker and dummy‐file filler
[*--help* | *--version*] => [--help | --version]
| ------------ => ------------
| GetDiskFreeSpace:         705032704 Bytes => GetDiskFreeSpace:         705032704 Bytes
\\server\share, c:\ and a trailing \ => \\server\share, c:\ and a trailing \
.BIN files are no requests => .BIN files are no requests
'X.BIN' in quotes first => 'X.BIN' in quotes first
*--help* and _-v_, -1, "-", 4,294,967,296 - a well-known word => --help and -v, -1, "-", 4,294,967,296 - a well‐known word
| .TH and \fB stay as they are => .TH and \fB stay as they are
|     command_name  check_korrimel => command_name  check_korrimel
| UserParameter=korrimel.check[*],/usr/bin/korrimel --check "$1" => UserParameter=korrimel.check[*],/usr/bin/korrimel --check "$1"
CASES
  # $1: a manual page; prints it as read, at a width that keeps each paragraph on one line.
  read_strictly() {
    sed '/^\.TH /a .char - \\[hy]' "$1" >"$work/strict.1"
    LC_ALL=C.UTF-8 MANWIDTH=250 man -l "$work/strict.1" 2>/dev/null
  }
  { echo '== CASES'; sed 's/ => .*//; s/$/\n/' "$cases"; } >"$work/cases.src"
  awk -f "$source_dir/docs/manual.awk" -v format=man -v version="$version" -v date=2000-01-01 \
    -v output="$work/cases.1" "$work/cases.src"
  # The lines after the heading, but the footer, without their indent.
  read_strictly "$work/cases.1" | awk '/^CASES$/ { on = 1; next } on && NF { sub(/^ +/, ""); print }' |
    sed '$d' >"$work/cases.out"
  mapfile -t rendered <"$work/cases.out"
  read_strictly "$page" | tr -s ' \n' ' ' >"$work/page.flat"
  n=0
  while IFS= read -r row; do
    source_line="${row%% => *}" want="${row#* => }"
    [ "${rendered[$n]-}" = "$want" ] ||
      fail "the source line '$source_line' reads '${rendered[$n]-}' in a page, expected '$want'"
    if grep -qxF -- "$source_line" "$source_dir/docs/manual.txt"; then
      grep -qF -- "$(tr -s ' ' <<<"$want")" "$work/page.flat" || fail "the manual page does not read '$want'"
    fi
    n=$((n + 1))
  done <"$cases"
  [ "${#rendered[@]}" -eq "$n" ] || fail "a page of $n source lines reads as ${#rendered[@]} lines: $(cat "$work/cases.out")"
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
