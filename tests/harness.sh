# The test harness every script shares (sourced): a virtual X server, a Wine prefix, and a mount namespace of the
# script's own with a drive (a tmpfs) in it that nothing else writes to. What a script cannot have here (root, mount
# namespaces) it skips with a message and status 77 (need_private_mounts), or does without (enter_private_mounts).

harness_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# Tries the command $2... until it succeeds, ten times a second; false once the clock ($SECONDS) has reached $1.
# For waits that share one deadline.
wait_until() {
  local deadline="$1"
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# As wait_until, with a deadline $1 seconds from now. The limits are generous: on a machine busy with other work
# everything takes longer, and a success ends the wait at once.
wait_for() {
  local seconds="$1"
  shift
  wait_until $((SECONDS + seconds)) "$@"
}

# Skips the test, with status 77 and a message, unless every command named is installed.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (tools/install-deps installs it)"; exit 77; }
  done
}

# --- The virtual X server ---

# Starts a virtual X server, sets xvfb to its process and exports DISPLAY. $1: a folder for its files (display,
# xvfb.log); $2: the screen's size (1024x768 unless given).
# The server picks a free display number itself and tells it (-displayfd): one chosen beforehand, as xvfb-run -a
# does, may be taken meanwhile by another run on the same machine. It runs with -noreset: otherwise it starts over
# each time its last client leaves (a readiness check, a property read), and a program connecting at that moment
# is turned away as if there were no display.
start_virtual_x() {
  local dir="$1" size="${2:-1024x768}"
  rm -f "$dir/display"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  xvfb=$!
  wait_for 30 test -s "$dir/display" || { echo "the virtual X server did not start"; cat "$dir/xvfb.log"; return 1; }
  export DISPLAY=":$(head -1 "$dir/display")"
  if command -v xdpyinfo >/dev/null; then
    wait_for 30 xdpyinfo >/dev/null 2>&1 || { echo "the virtual X server does not answer"; return 1; }
  fi
}

# Ends the server start_virtual_x started, if it runs.
stop_virtual_x() {
  [ -n "${xvfb:-}" ] || return 0
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  xvfb=""
}

# Runs $2... on a virtual X server of its own, which ends with it; $1: the screen's size. Its status is theirs.
# A script that may be interrupted meanwhile calls stop_virtual_x on its way out (trap ... EXIT).
with_virtual_x() {
  local size="$1" dir status=0
  shift
  dir="$(mktemp -d)"
  start_virtual_x "$dir" "$size" || { rm -rf "$dir"; return 1; }
  "$@" || status=$?
  stop_virtual_x
  rm -rf "$dir"
  return "$status"
}

# --- The Wine prefix ---

# Uses the Wine prefix $1, made on first use (cmake/wine-run): quiet, without the Mono and Gecko installers.
use_wine_prefix() {
  export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
  "$harness_dir/../cmake/wine-run"
}

# Ends the server of the Wine prefix in use and whatever still runs in it (-k, the default, ends it now; -w waits
# for it), and removes the folder that Debian's Wine keeps the server's socket in: the server leaves it in the
# temporary folder (its name is in the prefix's file "wineserver"), and the next server makes it again.
end_wine_server() {
  local folder
  [ -n "${WINEPREFIX:-}" ] || return 0
  [ "${1:--k}" = -w ] || wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  folder="$(cat "$WINEPREFIX/wineserver" 2>/dev/null || true)"
  case "$folder" in
    */*) ;;
    wine-*) rm -rf "${TMPDIR:-/tmp}/$folder" ;;
  esac
}

# --- The mount namespace and the drive of the script's own ---

# Runs the calling script again in a private mount namespace where that is allowed; call it first, as
# `enter_private_mounts "$0" "$@"`. It returns when the script goes on where it is, and sets own_mounts=1 when
# that is inside such a namespace; otherwise no_private_mounts says why not. Only root may make one, and a root
# that is no mount point (a plain chroot) cannot make its mounts private: the script then goes on without.
enter_private_mounts() {
  local here
  here="$(readlink /proc/self/ns/mnt 2>/dev/null || true)"
  own_mounts="" no_private_mounts=""
  # Started again below: the namespace is new when it differs from the one the first start ran in.
  if [ -n "${KORRIMEL_OUTER_MOUNTS:-}" ]; then
    [ -n "$here" ] && [ "$here" != "$KORRIMEL_OUTER_MOUNTS" ] && own_mounts=1
    [ -n "$own_mounts" ] || no_private_mounts="the mount namespace did not change"
    [ -z "$own_mounts" ] || keep_needed_mounts "$@"
    return 0
  fi
  if [ -z "$here" ] || [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then
    no_private_mounts="a mount namespace of its own needs root and unshare"
    return 0
  fi
  local why
  if ! why="$(unshare --mount --propagation private true 2>&1)"; then
    no_private_mounts="this system gives no private mount namespace (${why:-unshare -m failed})"
    return 0
  fi
  KORRIMEL_OUTER_MOUNTS="$here" exec unshare --mount --propagation private -- bash "$@"
}

# Inside a mount namespace of the script's own: detaches the machine's mounts that the script has no use for, so that
# the drive list holds the system's own filesystems and the script's mounts, whatever else is mounted on the machine
# (past z: a mount gets no letter, and a machine with many mounts would leave the script's own drives without one).
# Kept: the root, the system's folders and plumbing (/usr, /proc, /dev, /run, ...), and every mount that holds a
# folder the script uses: the current and temporary folders, the home folder, the harness's, and each of the paths
# $1... (the script and its arguments).
keep_needed_mounts() {
  local needed=(/ /usr /etc /var /opt /bin /sbin /lib /lib32 /lib64 /libx32 /boot /efi /tmp "$PWD" "${TMPDIR:-/tmp}"
    "${HOME:-/}" "$harness_dir") arg point path keep detach=()
  for arg in "$@"; do [ -e "$arg" ] && needed+=("$(realpath "$arg")"); done
  while read -r _ _ _ _ point _; do
    point="$(printf '%b' "$point")"  # mountinfo writes a space as \040
    case "$point" in /proc | /proc/* | /sys | /sys/* | /dev | /dev/* | /run | /run/*) continue ;; esac
    keep=""
    for path in "${needed[@]}"; do
      [[ "$path/" == "${point%/}/"* ]] && { keep=1; break; }
    done
    [ -n "$keep" ] || detach+=("$point")
  done </proc/self/mountinfo
  # Deepest first; a lazy unmount takes what is mounted below with it, and reaches no other namespace.
  printf '%s\n' "${detach[@]}" | sort -r | while IFS= read -r point; do
    [ -n "$point" ] && umount -l "$point" 2>/dev/null || true
  done
}

# As enter_private_mounts, for a script that cannot do without: where there is no such namespace it skips, with
# the reason, and status 77.
need_private_mounts() {
  enter_private_mounts "$@"
  [ -n "$own_mounts" ] || { echo "SKIP: $no_private_mounts"; exit 77; }
}

# Mounts a tmpfs of $2 bytes on the empty folder $1, seen only inside this namespace. False outside one of
# the script's own: the folder then stays a plain folder on the disk that holds it.
own_drive_mount() {
  [ -n "${own_mounts:-}" ] || return 1
  mount -t tmpfs -o "size=$2,mode=0755" korrimel-own-drive "$1" && own_drives+=("$1")
}

# Unmounts what own_drive_mount mounted, so that the folders under them can be removed; for the script's cleanup.
unmount_own_drives() {
  local drive
  for drive in "${own_drives[@]}"; do umount -l "$drive" 2>/dev/null || true; done
  own_drives=()
}
own_drives=()

# --- A plain Debian root to install into ---

# Inside a private mount namespace: mounts a writable overlay of the root folder $1 at $2/root, its changes in a
# tmpfs of size $3 at $2/layers (where overlays do not stack here, a copy in that tmpfs stands in), with this
# system's /dev, /proc and /sys in it; the root itself stays as it is. Sets new to the overlay's folder.
mount_overlay_root() {
  local root="$1" layers="$2/layers"
  new="$2/root"
  mkdir -p "$layers" "$new"
  mount -t tmpfs -o "size=$3,mode=0755" layers "$layers"
  mkdir "$layers/upper" "$layers/work"
  if ! mount -t overlay overlay -o "lowerdir=$root,upperdir=$layers/upper,workdir=$layers/work" "$new" 2>/dev/null; then
    mount --bind "$layers/upper" "$new"
    cp -a "$root/." "$new/"
  fi
  mount --rbind /dev "$new/dev"
  mount -t proc proc "$new/proc"
  mount -t sysfs sysfs "$new/sys"
}

# --- A program that another user starts ---

# Sets runnable to a path of the program $2 that the user $1 may start: the program itself where that user reaches
# it, else a copy in the folder $3. A checkout in a folder that only its owner may enter (root's home, a mktemp -d
# folder) holds programs that no other user can start, wherever they are in it. False, with the reason in
# not_runnable, when the user reaches the copy neither.
program_for_user() {
  local user="$1" program="$2" dir="$3"
  as_user() { setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups "$@"; }
  # Its whole path: a relative one passes the test from a folder the user may not reach from the top.
  runnable="$(realpath "$program")" not_runnable=""
  as_user test -x "$runnable" 2>/dev/null && return 0
  runnable="$dir/$(basename "$program")"
  cp "$program" "$runnable"
  chmod 755 "$runnable"
  as_user test -x "$runnable" 2>/dev/null && return 0
  not_runnable="$user may start neither $program nor its copy $runnable: a folder above each lets only its owner in"
  return 1
}
