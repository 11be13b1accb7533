#!/usr/bin/env bash
# The built program's check, fix and fill on drives of the test's own: tmpfs mounts of exact free space, and a bindfs
# view of one whose server stops answering (SIGSTOP, as a share whose server goes away), all in a private mount
# namespace (needs root; skipped elsewhere). The check's line and status for each drive against figures the test
# works out itself from statfs, UNKNOWN within the bound -t sets for the drive that stops answering, the fix that
# leaves the engine's wrapped figure above 4000 MB and the one that writes nothing, the fill stopped by SIGTERM and
# SIGINT after its chunk, the progress bar on a terminal only, and 3 for bad arguments.
# Usage: check_drives_test.sh <program> <korrimel_list_drives>
set -euo pipefail
here="$(dirname "$(realpath "$0")")"
. "$here/../harness.sh"
need_private_mounts "$0" "$@"
require_tools bindfs script
# Job control: a job that a script puts in the background otherwise starts with SIGINT ignored.
set -m
program="$(realpath "$1")"
list_drives="$(realpath "$2")"
work="$(mktemp -d)"
chmod 755 "$work"
# A question stuck on the stopped view holds on in the kernel, and the leak checker of a sanitizer build cannot stop
# such a thread to look at its memory.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
server=""
cleanup() {
  [ -n "$server" ] && kill -CONT "$server" 2>/dev/null || true
  [ -n "$server" ] && { kill "$server" 2>/dev/null || true; }
  umount -l "$work/view" 2>/dev/null || true
  unmount_own_drives
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for f in out err; do [ -f "$work/$f" ] && { echo "--- std$f:"; cat "$work/$f"; }; done
  exit 1
}
MB=1048576

# Runs the program with the arguments given; sets status, and took (milliseconds).
run() {
  local started
  started="$(date +%s%3N)"
  status=0
  "$program" "$@" >"$work/out" 2>"$work/err" || status=$?
  took=$(($(date +%s%3N) - started))
}

# The letter the drive list gives the folder $1.
letter_of() { "$list_drives" | awk -v at="$1" '$2 == at { print substr($1, 1, 2) }'; }

# The free bytes of folder $1 as statfs tells them to an ordinary user.
free_bytes() { stat -f -c '%a %S' "$1" | awk '{ printf "%.0f\n", $1 * $2 }'; }

# What the engine can create on folder $1, worked out here from its free bytes: the MB past the last whole 4 GB,
# rounded half to even, plus one. Prints "tempfile-MB free-MB".
engine_figures() {
  local free q r
  free="$(free_bytes "$1")"
  q=$((free >> 20)) r=$((free & (MB - 1)))
  if [ "$r" -gt $((MB / 2)) ] || { [ "$r" -eq $((MB / 2)) ] && [ $((q % 2)) -eq 1 ]; }; then q=$((q + 1)); fi
  echo "$((q - (free >> 32) * 4096 + 1)) $((free >> 20))"
}

# The line the check must print for folder $1 named as $2, with status word $3 and thresholds $4 and $5.
expected_line() {
  local tempfile free
  read -r tempfile free < <(engine_figures "$1")
  echo "KORRIMEL $3 - $2 temporary files up to $tempfile MB ($free MB free) | tempfile=${tempfile}MB;$4:;$5:;0;4097 free=${free}MB;;;0;"
}

# --- The table: each drive's line and status, by its letter. A letter is looked up just before it is used: a fresh
# process letters the mounts in the order of their mount points, so that one mounted since may have moved it. ---
words=(OK WARNING CRITICAL UNKNOWN)
while read -r name size args want; do
  [ -n "$name" ] || continue
  mkdir "$work/$name"
  own_drive_mount "$work/$name" $((size * MB))
  letter="$(letter_of "$work/$name")"
  [ -n "$letter" ] || fail "$name: no letter for the drive: $("$list_drives")"
  read -ra extra <<<"${args//,/ }"
  [ "$args" = - ] && extra=()
  run --check "$letter" "${extra[@]}"
  warning=1024 critical=256
  [[ "$args" =~ -w,([0-9]+) ]] && warning="${BASH_REMATCH[1]}"
  [[ "$args" =~ -c,([0-9]+) ]] && critical="${BASH_REMATCH[1]}"
  [ "$status" -eq "$want" ] || fail "$name: exit status $status, expected $want"
  [ "$(cat "$work/out")" = "$(expected_line "$work/$name" "$letter" "${words[$want]}" "$warning" "$critical")" ] ||
    fail "$name: the line, expected: $(expected_line "$work/$name" "$letter" "${words[$want]}" "$warning" "$critical")"
  [ ! -s "$work/err" ] || fail "$name: wrote to standard error"
  echo "$name: $(cat "$work/out")"
done <<'DRIVES'
roomy          2000       -                 0
at-the-warning 1023       -                 0
below-warning  1022       -                 1
critical       100        -                 2
wrapped        4196       -                 2
wrapped-700    4796       -                 1
own-warning    2000       -w,3000           1
own-critical   2000       -w,3000,-c,2500   2
DRIVES

# By a path on the drive, whose line names the letter and the path; by a link to it from another filesystem, which
# is the drive the link leads to; and a path on a filesystem that gets no letter, which is none (rather than c:).
mkdir "$work/roomy/sub"
run --check "$work/roomy/sub"
[ "$status" -eq 0 ] &&
  [ "$(cat "$work/out")" = "$(expected_line "$work/roomy" "$(letter_of "$work/roomy") ($work/roomy/sub)" OK 1024 256)" ] ||
  fail "a path on the roomy drive: status $status"
ln -s "$work/roomy/sub" "$work/link"
run --check "$work/link"
[ "$status" -eq 0 ] &&
  [ "$(cat "$work/out")" = "$(expected_line "$work/roomy" "$(letter_of "$work/roomy") ($work/link)" OK 1024 256)" ] ||
  fail "a link to the roomy drive: status $status"
run --check /proc/self
[ "$status" -eq 3 ] && [ "$(cat "$work/out")" = "KORRIMEL UNKNOWN - /proc/self lies on /proc, which has no drive letter" ] ||
  fail "a path on /proc: status $status"

# --- A drive that stops answering: UNKNOWN with the reason, within the bound that -t sets. ---
mkdir "$work/files" "$work/view"
own_drive_mount "$work/files" $((2000 * MB))
bindfs -f "$work/files" "$work/view" 2>"$work/bindfs.log" &
server=$!
view_there() { grep -q " $work/view " /proc/self/mountinfo; }
wait_for 10 view_there || fail "the bindfs view did not come up"
view="$(letter_of "$work/view")"
run --check "$view" -t 1
[ "$status" -eq 0 ] || fail "the view before it stops: status $status"
kill -STOP "$server"
run --check "$view" -t 1
[ "$status" -eq 3 ] || fail "the stopped view: exit status $status, expected 3"
[ "$(cat "$work/out")" = "KORRIMEL UNKNOWN - $view did not answer within 1 s" ] || fail "the stopped view's line"
# The line names the bound that the wait had; this only guards against a check that hangs.
[ "$took" -lt 5000 ] || fail "the stopped view took $took ms to give up on, with -t 1"
run --check "$work/view/db" -t 1
[ "$status" -eq 3 ] && grep -qx "KORRIMEL UNKNOWN - $work/view/db: its drive $work/view did not answer within 1 s" "$work/out" ||
  fail "a path on the stopped view: status $status"
echo "stopped view: $(cat "$work/out")"
kill -CONT "$server"

# --- The fix: 4 GB and 700 MB free leave the engine 700 MB; after it, the engine's own figure is above 4000 MB. ---
fixed="$work/wrapped-700"
run --fix "$(letter_of "$fixed")"
[ "$status" -eq 0 ] || fail "the fix: exit status $status, expected 0 (OK once filled)"
[ "$(stat -c %s "$fixed/X.BIN")" -eq $((701 * MB)) ] || fail "the fix wrote $(stat -c %s "$fixed/X.BIN") bytes, expected 701 MB"
# The engine's computation, done here: the free bytes in 32 bits.
wrapped=$(($(free_bytes "$fixed") % (1 << 32)))
[ $((wrapped / MB)) -gt 4000 ] || fail "after the fix the engine sees $((wrapped / MB)) MB"
[ "$(sed -n 1p "$work/out")" = "Filling Dummy-File..." ] && [ "$(sed -n '$p' "$work/out")" = "$(expected_line "$fixed" "$(letter_of "$fixed")" OK 1024 256)" ] &&
  [ "$(sed -n '$!p' "$work/out" | tail -1)" = "... finished" ] || fail "the fix's lines"
echo "fix: the engine sees $((wrapped / MB)) MB; $(tail -1 "$work/out")"
# Once fixed, again: nothing to fill.
run --fix "$(letter_of "$fixed")"
[ "$status" -eq 0 ] && [ "$(stat -c %s "$fixed/X.BIN")" -eq $((701 * MB)) ] && grep -q '^Nothing to fill' "$work/out" ||
  fail "a second fix: status $status"

# --- The fix on 700 MB: the engine sees all of it; nothing is written, and the line says WARNING. ---
mkdir "$work/small"
own_drive_mount "$work/small" $((700 * MB))
run --fix "$work/small"
[ "$status" -eq 1 ] || fail "the fix on 700 MB: exit status $status, expected 1"
[ ! -e "$work/small/X.BIN" ] || fail "the fix on 700 MB wrote X.BIN"
grep -q '^Nothing to fill: with less than 4 GB free' "$work/out" || fail "the fix on 700 MB does not say why it wrote nothing"
echo "fix on 700 MB: $(head -1 "$work/out")"

# --- The fill, stopped by SIGTERM and SIGINT: the view's server is held while the signal comes, so that it comes in
# the middle of a chunk, which is then finished, and no more. ---
for sig in TERM INT; do
  # Through the view: its server would otherwise go on telling of the file it has seen.
  rm -f "$work/view/X.BIN"
  "$program" --fill "$work/view" 1500 -t 60 >"$work/out" 2>"$work/err" &
  fill=$!
  grown() { [ "$(stat -c %s "$work/files/X.BIN" 2>/dev/null || echo 0)" -ge $((20 * MB)) ]; }
  wait_for 30 grown || fail "SIG$sig: the fill did not get going"
  kill -STOP "$server"
  kill -s "$sig" "$fill"
  sleep 0.2
  kill -CONT "$server"
  status=0
  wait "$fill" || status=$?
  size="$(stat -c %s "$work/files/X.BIN")"
  [ "$status" -eq 1 ] || fail "SIG$sig: exit status $status, expected 1 (stopped)"
  [ "$(tail -1 "$work/out")" = "... stopped" ] || fail "SIG$sig: the fill did not end in '... stopped'"
  [ $((size % MB)) -eq 0 ] && [ "$size" -lt $((1500 * MB)) ] || fail "SIG$sig: X.BIN holds $size bytes"
  echo "SIG$sig: stopped with $((size / MB)) MB"
done

# --- The progress bar: on a terminal, and never into a redirection. ---
run --fill "$(letter_of "$work/roomy")" 30
[ "$status" -eq 0 ] && [ ! -s "$work/err" ] || fail "a fill into a redirection: status $status, or a bar on standard error"
[ "$(grep -c '' "$work/out")" -eq 5 ] || fail "a fill of 30 MB printed other lines than the window shows"
script -qec "$program --fill $(letter_of "$work/roomy") 30 >$work/out" "$work/terminal" >/dev/null
grep -q $'\r\[#*\.*\] [0-9]* of 30 MB' "$work/terminal" || fail "no progress bar on a terminal: $(cat -A "$work/terminal")"
grep -qx '... finished' "$work/out" || fail "the fill on a terminal did not finish"

# --- Bad arguments: UNKNOWN, 3, the reason and the usage on standard error, nothing on standard output. ---
while IFS='|' read -r name args; do
  read -ra argv <<<"$args"
  run "${argv[@]}"
  [ "$status" -eq 3 ] || fail "$name: exit status $status, expected 3"
  [ ! -s "$work/out" ] || fail "$name: wrote to standard output"
  head -1 "$work/err" | grep -q '^korrimel: ' && grep -q '^Usage: ' "$work/err" || fail "$name: no reason and usage"
done <<'CASES'
no drive|--check
a threshold that is no number|--check c: -w much
critical above warning|--fix c: -c 2000
a fill without its size|--fill c:
no bound|--check c: -t 0
CASES
echo "ok: the check, the fix and the fill on drives of their own"
