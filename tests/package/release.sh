# The Debian release a package was built for (sourced by the package checks). tools/package versions each build for
# the release it is built on: <version>~deb12 on Debian 12.

# Prints the code name of the Debian release that the package version $1 was built for; false, saying why, for a
# version that names none.
suite_of_version() {
  local number here
  [[ "$1" =~ ~deb([0-9]+)$ ]] || { echo "the package version $1 names no Debian release (~debN)"; return 1; }
  number="${BASH_REMATCH[1]}"
  here="$(. /etc/os-release && echo "${VERSION_ID:-}")"
  if [ "$number" = "$here" ]; then
    (. /etc/os-release && echo "$VERSION_CODENAME")
    return 0
  fi
  case "$number" in
    11) echo bullseye ;;
    12) echo bookworm ;;
    13) echo trixie ;;
    14) echo forky ;;
    *) echo "no code name known for Debian $number"; return 1 ;;
  esac
}
