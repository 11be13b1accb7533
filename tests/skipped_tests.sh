#!/bin/sh
# Says at the end of a ctest run which tests were skipped and why (ctest itself names them, but not the reason):
# a line per test from its output, the scripts' "SKIP: why" line or GoogleTest's "Skipped" message. Run by ctest
# after the tests (CTEST_CUSTOM_POST_TEST), on the log it is still writing; the same lines go to
# LastTestsSkipped.log beside it, for tools/run-tests' summary. Never fails the run.
# Usage: skipped_tests.sh TESTING_TEMPORARY_FOLDER
folder="$1"
log="$folder/LastTest.log.tmp"
[ -f "$log" ] || log="$folder/LastTest.log"
[ -f "$log" ] || exit 0
awk '
  /^[0-9]+\/[0-9]+ Testing: / { name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name); inside = 0; why = ""; next }
  /^Output:$/ { inside = 1; gskip = 0; next }
  /^<end of output>$/ {
    if (why != "") print "  " name ": " why
    inside = 0; why = ""; next
  }
  !inside { next }
  why == "" && /^SKIP: / { why = substr($0, 7); next }
  # GoogleTest: "file:line: Skipped", then the message up to an empty line or GoogleTest'"'"'s next "[ ... ]" line.
  why == "" && /: Skipped$/ { gskip = 1; next }
  gskip && (/^$/ || /^\[/) { gskip = 0; if (why == "") why = "(no reason given)"; next }
  gskip { why = (why == "" ? $0 : why " " $0); next }
  why == "" && /^\[  SKIPPED \] / { why = "(no reason given)" }
' "$log" >"$folder/LastTestsSkipped.log" 2>/dev/null || true
if [ -s "$folder/LastTestsSkipped.log" ]; then
  echo "Skipped, and why:"
  cat "$folder/LastTestsSkipped.log"
fi
exit 0
