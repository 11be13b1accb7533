# Shared by the tests that compare a drive's free space with the system's own figure (sourced): a drive of
# the test's own, a tmpfs that nothing else on the machine writes to, mounted in a mount namespace of the
# test's own so that it shows in no other process's drive list. Only root may mount; elsewhere the callers
# measure a shared disk, whose free space others move meanwhile.

# Runs the calling script again in a private mount namespace where that is allowed; call it first, as
# `own_drive_enter "$0" "$@"`. It returns when the script goes on where it is, and sets own_mounts=1 when
# that is inside such a namespace.
own_drive_enter() {
  local here
  here="$(readlink /proc/self/ns/mnt 2>/dev/null || true)"
  own_mounts=""
  # Started again below: the namespace is new when it differs from the one the first start ran in.
  if [ -n "${KORRIMEL_OUTER_MOUNTS:-}" ]; then
    [ -n "$here" ] && [ "$here" != "$KORRIMEL_OUTER_MOUNTS" ] && own_mounts=1
    return 0
  fi
  [ -n "$here" ] && [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null || return 0
  unshare --mount --propagation private true 2>/dev/null || return 0
  KORRIMEL_OUTER_MOUNTS="$here" exec unshare --mount --propagation private -- bash "$@"
}

# Mounts a tmpfs of $2 bytes on the empty folder $1, seen only inside this namespace. False outside one of
# the script's own: the folder then stays a plain folder on the disk that holds it.
own_drive_mount() {
  [ -n "${own_mounts:-}" ] || return 1
  mount -t tmpfs -o "size=$2,mode=0755" korrimel-own-drive "$1"
}
