#!/usr/bin/env bash
# Installs the Debian package as a user would, with apt-get on a plain root of the Debian release it was built for
# (its version's ~debN) that has nothing but apt, then
# starts the installed program on a virtual X server, waits for its window and closes it; then removes and purges
# it and checks that nothing of it is left behind.
# Usage: install_test.sh korrimel_<version>_<arch>.deb
# Needs root and mount namespaces: skipped, with a message and status 77, where either is missing.
#
# The plain root is made once with debootstrap and kept in $KORRIMEL_DEBIAN_ROOT_CACHE (/var/cache/korrimel-tests),
# under a key of everything it was made from, the mirror's release date included: a new point release or another
# mirror makes a new one. Each run installs into an overlay of it, in a mount namespace of its own, so the cached
# root stays plain and nothing is left in the machine's mount table, whatever way the test ends. dpkg runs on a
# tmpfs in both cases: it syncs every file it writes, which on a disk that others keep busy costs minutes.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../harness.sh"
. "$here/release.sh"
# Bump when the way the root is made changes, so that older caches are made anew.
recipe=2
caption='^Test Korrimel '
in_root() { chroot "$1" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "${@:2}"; }

# Inside a private mount namespace: makes the plain root, $2, from the mirror $4 with the apt sources in $5,
# checked with the keyring $6, of the Debian release $7; $3 is the scratch folder.
if [ "${1:-}" = --make-root ]; then
  dest="$2" work="$3" mirror="$4" sources="$5" keyring="$6" suite="$7"
  new="$work/made"
  mkdir -p "$new"
  mount -t tmpfs -o size=4g,mode=0755 made "$new"
  # Every package is checked against the archive's signed release files.
  debootstrap --variant=minbase --keyring="$keyring" "$suite" "$new" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -20 "$work/debootstrap.log"; echo "debootstrap failed"; exit 1; }
  cp "$sources" "$new/etc/apt/sources.list"
  cp /etc/resolv.conf "$new/etc/resolv.conf"
  mount -t proc proc "$new/proc"
  in_root "$new" sh -c 'apt-get update -qq && apt-get clean'
  umount "$new/proc"
  rm -f "$new/etc/resolv.conf"
  cp -a --one-file-system "$new/." "$dest/"
  exit 0
fi

# Inside a private mount namespace: installs the package $4 (in the scratch folder $3) into an overlay of the
# root $2 and starts it on the X display $5; $6 keeps downloaded packages between runs.
if [ "${1:-}" = --install ]; then
  root="$2" work="$3" deb="$4" display="$5" archives="$6"
  mount_overlay_root "$root" "$work" 4g
  mkdir -p "$new/tmp/.X11-unix"
  mount --bind /tmp/.X11-unix "$new/tmp/.X11-unix"
  mkdir -p "$archives/partial"
  mount --bind "$archives" "$new/var/cache/apt/archives"
  cp /etc/resolv.conf "$new/etc/resolv.conf"
  cp "$work/$deb" "$new/tmp/$deb"
  chmod 644 "$new/tmp/$deb"

  # Only what the package depends on: a system that installs recommended packages gets a superset.
  before="$(in_root "$new" dpkg-query -W | wc -l)"
  in_root "$new" apt-get update -qq
  in_root "$new" apt-get install -y -q --no-install-recommends "/tmp/$deb" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; echo "apt-get install ./$deb failed"; exit 1; }
  echo "apt-get installed $(($(in_root "$new" dpkg-query -W | wc -l) - before)) packages"
  in_root "$new" apt-get autoclean -qq
  missing="$(in_root "$new" ldd /usr/bin/korrimel | grep 'not found' || true)"
  [ -z "$missing" ] || { echo "installed, but libraries are missing:"; echo "$missing"; exit 1; }

  # As an ordinary user, from the menu entry's command, with nothing of this machine's environment.
  exec_line="$(sed -n 's/^Exec=//p' "$new/usr/share/applications/korrimel.desktop")"
  chroot --userspec=nobody:nogroup "$new" /usr/bin/env -i HOME=/tmp PATH=/usr/bin:/bin DISPLAY="$display" \
    $exec_line >"$work/app.log" 2>&1 &
  app=$!
  trap 'kill "$app" 2>/dev/null || true' EXIT
  trap 'exit 143' TERM
  window=""
  for _ in $(seq 300); do
    window="$(DISPLAY="$display" xdotool search --onlyvisible --name "$caption" 2>/dev/null | head -1 || true)"
    [ -n "$window" ] && break
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "the installed program showed no window"; cat "$work/app.log"; exit 1; }
  DISPLAY="$display" xwininfo -id "$window" | grep -q 'Map State: IsViewable' ||
    { echo "the window is not viewable"; exit 1; }
  echo "window: $(DISPLAY="$display" xwininfo -id "$window" | sed -n 's/^xwininfo: Window id: //p')"
  [ -z "${KORRIMEL_PACKAGE_SCREENSHOT:-}" ] || DISPLAY="$display" import -window root "$KORRIMEL_PACKAGE_SCREENSHOT"

  DISPLAY="$display" python3 "$here/../window/x11_close.py" "$window"
  for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app" 2>/dev/null && { echo "the program did not end after the close"; exit 1; }
  status=0
  wait "$app" || status=$?
  trap - EXIT
  [ "$status" -eq 0 ] || { echo "exit status $status"; cat "$work/app.log"; exit 1; }

  # Taken away again as a user would, removed and then purged: after each, every file the package brought is gone,
  # and so is every folder of its list that no other package holds; after the purge dpkg knows the package no more.
  in_root "$new" dpkg-query -L korrimel | grep -vx '/\.' >"$work/listed" || true
  [ -s "$work/listed" ] || { echo "dpkg lists no files of the installed korrimel"; exit 1; }
  # Configuration files stay until the purge.
  in_root "$new" dpkg-query -W -f '${Conffiles}\n' korrimel | awk 'NF {print $1}' >"$work/conffiles"
  left_behind() {
    local path found="" where
    while IFS= read -r path; do
      where="$new$path"
      [ -e "$where" ] || [ -L "$where" ] || continue
      [ "$1" = purge ] || ! grep -qxF "$path" "$work/conffiles" || continue
      if [ -d "$where" ] && [ ! -L "$where" ] && in_root "$new" dpkg-query -S "$path" >/dev/null 2>&1; then
        continue
      fi
      found+=" $path"
    done <"$work/listed"
    [ -z "$found" ] || { echo "after the $1, these are left:$found"; return 1; }
  }
  # A package without configuration files is gone from apt's sight once removed: dpkg does the purge.
  in_root "$new" apt-get remove -y -q korrimel >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; echo "apt-get remove korrimel failed"; exit 1; }
  left_behind remove || exit 1
  in_root "$new" dpkg --purge korrimel >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; echo "dpkg --purge korrimel failed"; exit 1; }
  left_behind purge || exit 1
  known="$(in_root "$new" dpkg -l korrimel 2>&1)" && { echo "dpkg still lists korrimel after the purge:"; echo "$known"; exit 1; }
  echo "removed and purged: none of the $(wc -l <"$work/listed") files and folders it listed is left behind"
  exit 0
fi

skip() { echo "SKIP: $*"; exit 77; }
deb="$(realpath "$1")"
[ -f "$deb" ] || { echo "no package $deb"; exit 1; }
suite="$(suite_of_version "$(dpkg-deb -f "$deb" Version)")" || skip "$suite"
[ "$(id -u)" -eq 0 ] || skip "installing into a Debian root needs root"
for tool in debootstrap Xvfb xdotool xwininfo; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (tools/install-deps installs it)"
done
unshare -m --propagation private true 2>/dev/null || skip "this system gives no private mount namespace (unshare -m)"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -f "$keyring" ] || skip "no Debian archive keyring at $keyring (tools/install-deps installs it)"
arch="$(dpkg --print-architecture)"

# The machine's own mirror for that release and its updates, as its apt configuration names them.
sources="$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages' 'Component: main' \
  "Architecture: $arch" 2>/dev/null | awk -v s="$suite" '$2 == s || $2 == s "-updates" || $2 == s "-security"' |
  sort -u || true)"
mirror="$(awk -v s="$suite" '$2 == s {print $1; exit}' <<<"$sources")"
[ -n "$mirror" ] || skip "this machine's apt sources name no mirror for Debian $suite"

work="$(mktemp -d)"
cleanup() {
  if [ -n "${inner:-}" ]; then
    kill "$inner" 2>/dev/null || true
    wait "$inner" 2>/dev/null || true
  fi
  if [ -n "${xvfb:-}" ]; then kill "$xvfb" 2>/dev/null || true; fi
  # The namespaces' mounts ended with them; --one-file-system guards against one that did not.
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
# A signal ends the script through its exit, so that the cleanup runs then too.
trap 'exit 130' INT
trap 'exit 143' TERM

/usr/lib/apt/apt-helper -qq download-file "${mirror}dists/$suite/InRelease" "$work/InRelease" >/dev/null 2>&1 ||
  skip "the mirror $mirror cannot be reached"
released="$(sed -n 's/^Date: //p' "$work/InRelease" | head -1)"
key="$(printf '%s\n' "$recipe" "$suite" minbase "$arch" "$released" "$sources" | sha256sum | cut -c1-16)"

cache="${KORRIMEL_DEBIAN_ROOT_CACHE:-/var/cache/korrimel-tests}"
mkdir -p "$cache"
root="$cache/$suite-$arch-$key"
archives="$cache/archives-$suite-$arch"
# One run at a time uses the cache: other runs on this machine wait here.
exec 9>"$cache/lock"
flock 9
if [ ! -d "$root" ]; then
  echo "making a plain Debian $suite root in $root (kept for later runs)"
  # Roots of older keys and any left half-made go first.
  find "$cache" -mindepth 1 -maxdepth 1 -name "$suite-$arch-*" -exec rm -rf --one-file-system {} +
  awk '{print "deb " $1 " " $2 " main"}' <<<"$sources" >"$work/sources.list"
  mkdir "$root.new"
  unshare -m --propagation private "$0" --make-root "$root.new" "$work" "$mirror" "$work/sources.list" "$keyring" "$suite" &
  inner=$!
  wait "$inner"
  inner=""
  mv "$root.new" "$root"
fi

# The server must not hold the cache's lock (9).
start_virtual_x "$work" 9>&- || exit 1
cp "$deb" "$work/"
unshare -m --propagation private "$0" --install "$root" "$work" "$(basename "$deb")" \
  "$DISPLAY" "$archives" &
inner=$!
wait "$inner"
inner=""
echo "ok: $(basename "$deb") installs on a plain Debian $suite, shows its window and goes without a trace"
