#!/usr/bin/env bash
# Runs the package's own tests (debian/tests) as Debian's test infrastructure does: autopkgtest installs the built
# packages and what the tests depend on into a plain root of the Debian release they were built for (their
# version's ~debN), then runs them there against the installed program.
# Usage: autopkgtest.sh korrimel_<version>_<arch>.changes
# The plain root is the one install_test.sh made and keeps; each run uses an overlay of it (autopkgtest's chroot
# runner) in a mount namespace of its own, so the kept root stays plain. Skipped, with a message and status 77,
# without root, mount namespaces, autopkgtest or that root.
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/../harness.sh"
. "$(cd "$(dirname "$0")" && pwd)/release.sh"

# Inside a private mount namespace: runs autopkgtest on the .changes file $4 in an overlay of the root $2; $3 is the
# scratch folder, $5 keeps downloaded packages between runs.
if [ "${1:-}" = --run ]; then
  root="$2" work="$3" changes="$4" archives="$5"
  mount_overlay_root "$root" "$work" 6g
  mount -t tmpfs -o mode=1777 tmp "$new/tmp"
  mkdir -p "$archives/partial"
  mount --bind "$archives" "$new/var/cache/apt/archives"
  cp /etc/resolv.conf "$new/etc/resolv.conf"
  status=0
  # Without this machine's TMPDIR, which the chroot runner would hand to the testbed, where that folder is not.
  env -u TMPDIR autopkgtest --output-dir "$work/out" "$changes" -- chroot "$new" >"$work/autopkgtest.log" 2>&1 ||
    status=$?
  if [ "$status" -ne 0 ]; then
    tail -60 "$work/autopkgtest.log"
    echo "autopkgtest failed (status $status)"
    exit 1
  fi
  sed 's/^/autopkgtest: /' "$work/out/summary"
  exit 0
fi

skip() { echo "SKIP: $*"; exit 77; }
changes="$(realpath "$1")"
[ -f "$changes" ] || { echo "no $changes"; exit 1; }
suite="$(suite_of_version "$(sed -n 's/^Version: //p' "$changes")")" || skip "$suite"
[ "$(id -u)" -eq 0 ] || skip "the chroot runner needs root"
command -v autopkgtest >/dev/null || skip "autopkgtest is not installed (tools/install-deps installs it)"
unshare -m --propagation private true 2>/dev/null || skip "this system gives no private mount namespace (unshare -m)"
arch="$(dpkg --print-architecture)"
cache="${KORRIMEL_DEBIAN_ROOT_CACHE:-/var/cache/korrimel-tests}"
[ -d "$cache" ] || skip "no plain Debian root in $cache yet (install_test.sh makes it)"

work="$(mktemp -d)"
cleanup() {
  if [ -n "${inner:-}" ]; then
    kill "$inner" 2>/dev/null || true
    wait "$inner" 2>/dev/null || true
  fi
  # The namespace's mounts ended with it; --one-file-system guards against one that did not.
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The root install_test.sh keeps (one at a time: it removes older ones when it makes a new one), under its lock.
exec 9>"$cache/lock"
flock 9
root="$(find "$cache" -mindepth 1 -maxdepth 1 -type d -name "$suite-$arch-*" ! -name '*.new' | head -1)"
[ -n "$root" ] || skip "no plain Debian root in $cache yet (install_test.sh makes it)"
unshare -m --propagation private "$0" --run "$root" "$work" "$changes" "$cache/archives-$suite-$arch" 9>&- &
inner=$!
wait "$inner"
inner=""
echo "ok: the tests in debian/tests pass against the installed $(basename "$changes" .changes)"
