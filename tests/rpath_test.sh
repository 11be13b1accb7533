#!/usr/bin/env bash
# The programs must not look for libraries in an empty or relative folder (the current one, or one beside
# them): the build-tree programs given as arguments, and the program as `cmake --install` puts it.
# $1: the build folder; the rest: the built programs.
set -euo pipefail
build="$1"
shift
command -v readelf >/dev/null || { echo "SKIP: readelf is not installed (binutils)"; exit 77; }
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
# True when a folder list has an empty entry (the current folder) or one that is not an absolute path.
searches_relative() {
  local list="$1" entry
  [[ ":$list:" == *::* ]] && return 0
  IFS=: read -r -a entries <<<"$list"
  for entry in "${entries[@]}"; do [[ "$entry" == /* ]] || return 0; done
  return 1
}
bad=0
for program in "$@" "$prefix/bin/korrimel"; do
  [ -f "$program" ] || { echo "missing: $program"; bad=1; continue; }
  while IFS= read -r list; do
    if searches_relative "$list"; then
      echo "$program: library search path [$list] has an empty or relative entry"
      bad=1
    fi
  done < <(readelf -d "$program" | sed -n 's/.*Library r[a-z]*path: \[\(.*\)\]$/\1/p')
done
[ "$bad" -eq 0 ] && echo "ok"
exit "$bad"
