#!/usr/bin/env bash
# The built program's command line: --version and --help answer on standard output with status 0 and open no
# window (no display is given), anything else gets one line on standard error and status 2.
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

run --version
[ "$status" -eq 0 ] || fail "--version: exit status $status"
[ "$(cat "$work/out")" = "korrimel $version" ] || fail "--version printed something else than 'korrimel $version'"
[ ! -s "$work/err" ] || fail "--version wrote to standard error"

run --help
[ "$status" -eq 0 ] || fail "--help: exit status $status"
grep -q '^Usage: korrimel' "$work/out" || fail "--help: no usage line"
grep -q 'takes no arguments' "$work/out" || fail "--help does not say that the program takes no arguments"
grep -q 'man korrimel' "$work/out" || fail "--help does not say where the manual is"
[ ! -s "$work/err" ] || fail "--help wrote to standard error"
[ "$(awk '{ if (length($0) > 80) n++ } END { print n + 0 }' "$work/out")" -eq 0 ] || fail "--help has lines over 80 columns"

# Anything else, also around or after an option that would be answered.
while IFS='|' read -r name args; do
  read -ra argv <<<"$args"
  run "${argv[@]}"
  [ "$status" -eq 2 ] || fail "$name: exit status $status, expected 2"
  [ ! -s "$work/out" ] || fail "$name: wrote to standard output"
  [ "$(grep -c '' "$work/err")" -eq 1 ] || fail "$name: expected one line on standard error"
  grep -q "^korrimel: .*'${argv[-1]}'" "$work/err" || fail "$name: the line does not name the argument"
done <<'CASES'
an unknown option|--bogus
a short option|-h
a file name|report.txt
a second argument after --version|--version extra
a second argument after --help|--help --version
CASES

# What was printed must have reached its reader.
status=0
env -u DISPLAY "$program" --version >/dev/full 2>"$work/err" || status=$?
[ "$status" -ne 0 ] || fail "--version into a full device: exit status 0"
echo "ok: --version, --help and unexpected arguments"
