#!/usr/bin/env bash
# The Windows program's check and fix under Wine, read as a monitoring agent reads it: through a pipe, from the
# program started both directly and by cmd /c, on drives of the test's own (tmpfs of exact free space linked to
# letters of a prefix of the test's own, in a private mount namespace; needs root, skipped elsewhere). The same lines
# and exit statuses as on Linux, UNKNOWN for a letter with no drive, 3 with the usage for bad arguments, and the fix
# that leaves the engine's wrapped figure above 4000 MB.
# Usage: check_wine_test.sh korrimel.exe PREFIX
set -euo pipefail
here="$(dirname "$(realpath "$0")")"
. "$here/../harness.sh"
need_private_mounts "$0" "$@"
require_tools wine wineserver
program="$(realpath "$1")"
work="$(mktemp -d)"
letters=(q r s t u)
cleanup() {
  end_wine_server
  for letter in "${letters[@]}"; do rm -f "${WINEPREFIX:-/nonexistent}/dosdevices/$letter:"; done
  unmount_own_drives
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for f in out err; do [ -f "$work/$f" ] && { echo "--- std$f:"; cat -A "$work/$f"; }; done
  exit 1
}
MB=1048576

use_wine_prefix "$(realpath -m "$2")"
# The prefix's server opens the files, so it must run in this namespace: one left from an earlier start would not see
# the mounts.
end_wine_server
for letter in "${letters[@]}"; do rm -f "$WINEPREFIX/dosdevices/$letter:"; done  # left by a run that was killed

# Runs the program under Wine with the arguments given, its standard output through a pipe; sets status (124 when it
# did not end within a minute: a window opened, say). The lines come with the CR LF of Windows, which `out` keeps and
# `lines` has without.
run() {
  { DISPLAY="" timeout 60 wine "$program" "$@" 2>"$work/err" && echo 0 >"$work/status" || echo $? >"$work/status"; } | cat >"$work/out"
  status="$(cat "$work/status")"
  tr -d '\r' <"$work/out" >"$work/lines"
}

# The line the check must print for folder $1 on letter $2, with status word $3, worked out here from statfs.
expected_line() {
  local free tempfile
  free="$(stat -f -c '%a %S' "$1" | awk '{ printf "%.0f\n", $1 * $2 }')"
  tempfile=$(((free >> 20) - (free >> 32) * 4096 + 1))  # the drives hold whole MB: nothing to round
  echo "KORRIMEL $3 - $2 temporary files up to $tempfile MB ($((free >> 20)) MB free) | tempfile=${tempfile}MB;1024:;256:;0;4097 free=$((free >> 20))MB;;;0;"
}

words=(OK WARNING CRITICAL)
n=0
while read -r name size want; do
  letter="${letters[$n]}"
  n=$((n + 1))
  mkdir "$work/$name"
  own_drive_mount "$work/$name" $((size * MB))
  ln -s "$work/$name" "$WINEPREFIX/dosdevices/$letter:"
  run --check "$letter:"
  [ "$status" -eq "$want" ] || fail "$name: exit status $status, expected $want"
  [ "$(cat "$work/lines")" = "$(expected_line "$work/$name" "$letter:" "${words[$want]}")" ] ||
    fail "$name: the line, expected $(expected_line "$work/$name" "$letter:" "${words[$want]}")"
  [ "$(cat "$work/out")" = "$(cat "$work/lines")"$'\r' ] || fail "$name: the line does not end in CR LF"
  echo "$name: $(cat "$work/lines")"
done <<'DRIVES'
roomy        2000 0
wrapped-700  4796 1
critical     100  2
DRIVES

# Started by cmd /c, as a batch file or a scheduled task runs it: the same line and status.
{ DISPLAY="" wine cmd /c "$program" --check r: 2>"$work/err" && echo 0 >"$work/status" || echo $? >"$work/status"; } |
  tr -d '\r' >"$work/lines"
status="$(cat "$work/status")"
[ "$status" -eq 1 ] && [ "$(cat "$work/lines")" = "$(expected_line "$work/wrapped-700" r: WARNING)" ] ||
  fail "through cmd /c: status $status, line $(cat "$work/lines")"

# A letter with no drive.
run --check u:
[ "$status" -eq 3 ] && grep -q '^KORRIMEL UNKNOWN - u: ' "$work/lines" || fail "a letter with no drive: status $status"
echo "no drive: $(cat "$work/lines")"

# The fix, and the engine's own figure after it: the free bytes in 32 bits.
run --fix r:
[ "$status" -eq 0 ] || fail "the fix: exit status $status, expected 0"
wrapped=$(($(stat -f -c '%a %S' "$work/wrapped-700" | awk '{ printf "%.0f\n", $1 * $2 }') % (1 << 32)))
[ $((wrapped / MB)) -gt 4000 ] || fail "after the fix the engine sees $((wrapped / MB)) MB"
[ "$(tail -1 "$work/lines")" = "$(expected_line "$work/wrapped-700" r: OK)" ] && grep -qx '... finished' "$work/lines" ||
  fail "the fix's lines"
echo "fix: the engine sees $((wrapped / MB)) MB; $(tail -1 "$work/lines")"

# Bad arguments: 3, the reason and the usage on standard error.
while IFS='|' read -r name args; do
  read -ra argv <<<"$args"
  run "${argv[@]}"
  [ "$status" -eq 3 ] || fail "$name: exit status $status, expected 3"
  [ ! -s "$work/out" ] && grep -q '^Usage: korrimel --check' "$work/err" || fail "$name: no usage on standard error"
done <<'CASES'
no drive|--check
a threshold that is no number|--check q: -w much
an unknown option|--chek q:
CASES
echo "ok: the Windows program's check and fix under Wine"
