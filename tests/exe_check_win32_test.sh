#!/usr/bin/env bash
# tools/check-windows-exe against small programs built to break one of its rules each: a check that lets a
# Vista-only import or a newer header through would pass a program that Windows XP refuses to load.
# Usage: exe_check_win32_test.sh [check-windows-exe]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
check="${1:-$here/../tools/check-windows-exe}"
cc=i686-w64-mingw32-gcc-win32
for tool in "$cc" i686-w64-mingw32-objdump; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (tools/install-deps installs it)"; exit 77; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cat >"$work/plain.c" <<'EOF'
#include <windows.h>
int WINAPI WinMain(HINSTANCE i, HINSTANCE p, LPSTR c, int s) { (void)i; (void)p; (void)c; (void)s; return GetLastError() != 0; }
EOF
cat >"$work/vista.c" <<'EOF'
#include <windows.h>
int WINAPI WinMain(HINSTANCE i, HINSTANCE p, LPSTR c, int s) { (void)i; (void)p; (void)c; (void)s; return (int)(GetTickCount64() & 1); }
EOF
# Headers told Windows XP hide GetTickCount64, but a program that declares it itself still imports it: the import
# list is what proves the target, whatever the headers were told.
cat >"$work/vista_told_xp.c" <<'EOF'
#define _WIN32_WINNT 0x0501
#include <windows.h>
__declspec(dllimport) ULONGLONG WINAPI GetTickCount64(void);
int WINAPI WinMain(HINSTANCE i, HINSTANCE p, LPSTR c, int s) { (void)i; (void)p; (void)c; (void)s; return (int)(GetTickCount64() & 1); }
EOF
cat >"$work/console.c" <<'EOF'
#include <windows.h>
int main(void) { return GetLastError() != 0; }
EOF

# name | source | link flags | what the check must say ("" for a pass)
cases=(
  "plain|plain.c|-mwindows -Wl,--tsaware|"
  "vista-import|vista.c|-mwindows -Wl,--tsaware|GetTickCount64 from kernel32.dll"
  "vista-import-headers-told-xp|vista_told_xp.c|-mwindows -Wl,--tsaware|GetTickCount64 from kernel32.dll"
  "vista-os-version|plain.c|-mwindows -Wl,--tsaware -Wl,--major-os-version=6 -Wl,--minor-os-version=0|operating system version it asks for is 6.0"
  "vista-subsystem-version|plain.c|-mwindows -Wl,--tsaware -Wl,--major-subsystem-version=6 -Wl,--minor-subsystem-version=0|subsystem version it asks for is 6.0"
  "console|console.c|-Wl,--tsaware|not a 32-bit GUI program"
  "not-tsaware|plain.c|-mwindows|terminal-server aware"
)

failed=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name source flags expected <<<"$entry"
  # shellcheck disable=SC2086 # the flags are separate words
  "$cc" -O2 -static -o "$work/$name.exe" "$work/$source" $flags
  status=0
  output="$("$check" "$work/$name.exe" 2>&1)" || status=$?
  if [ -z "$expected" ]; then
    [ "$status" -eq 0 ] || { echo "FAIL $name: refused: $output"; failed=1; continue; }
  elif [ "$status" -eq 0 ]; then
    echo "FAIL $name: passed, expected a refusal naming '$expected'"
    failed=1
    continue
  elif [[ "$output" != *"$expected"* ]]; then
    echo "FAIL $name: refused without naming '$expected': $output"
    failed=1
    continue
  fi
  echo "ok $name${expected:+: $output}"
done
exit "$failed"
