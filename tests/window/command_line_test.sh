#!/usr/bin/env bash
# The built program's command line: --version and --help answer on standard output with status 0 and open no
# window (no display is given); an argument that asks for nothing it can do gets the reason and the usage on
# standard error, nothing on standard output, and status 3 (UNKNOWN, as monitoring plugins give it).
# Usage: command_line_test.sh <program> <the project's version>
set -euo pipefail
program="$1" version="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; for f in out err; do echo "--- std$f:"; cat "$work/$f"; done; exit 1; }

# Runs the program with the arguments given, without a display; sets status.
run() {
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$@" >"$work/out" 2>"$work/err" || status=$?
}

for option in --version -V; do
  run "$option"
  [ "$status" -eq 0 ] || fail "$option: exit status $status"
  [ "$(cat "$work/out")" = "korrimel $version" ] || fail "$option printed something else than 'korrimel $version'"
  [ ! -s "$work/err" ] || fail "$option wrote to standard error"
done

for option in --help -h; do
  run "$option"
  [ "$status" -eq 0 ] || fail "$option: exit status $status"
  grep -q '^Usage: korrimel' "$work/out" || fail "$option: no usage line"
  for listed in '--check DRIVE' '--fix DRIVE' '--fill DRIVE MB' '-w, --warning' '-c, --critical' '-t, --timeout' \
    '-V, --version' 'Without arguments it opens its window'; do
    grep -qF -- "$listed" "$work/out" || fail "$option does not list '$listed'"
  done
  grep -q 'man korrimel' "$work/out" || fail "$option does not say where the manual is"
  [ ! -s "$work/err" ] || fail "$option wrote to standard error"
  [ "$(awk '{ if (length($0) > 80) n++ } END { print n + 0 }' "$work/out")" -eq 0 ] || fail "$option has lines over 80 columns"
done

# Anything else, also around or after an option that would be answered.
while IFS='|' read -r name args; do
  read -ra argv <<<"$args"
  run "${argv[@]}"
  [ "$status" -eq 3 ] || fail "$name: exit status $status, expected 3"
  [ ! -s "$work/out" ] || fail "$name: wrote to standard output"
  head -1 "$work/err" | grep -q "^korrimel: .*'${argv[-1]}'" || fail "$name: the first line does not name the argument"
  sed 1d "$work/err" | grep -q '^Usage: korrimel --check DRIVE' || fail "$name: no usage after the reason"
done <<'CASES'
an unknown option|--bogus
an unknown short option|-x
a file name|report.txt
a second argument after --version|--version extra
a second argument after --help|--help --version
CASES

# What was printed must have reached its reader.
status=0
env -u DISPLAY "$program" --version >/dev/full 2>"$work/err" || status=$?
[ "$status" -ne 0 ] || fail "--version into a full device: exit status 0"
echo "ok: --version, -V, --help, -h and unexpected arguments"
