# Sourced by the project's scripts: install_missing NAME PACKAGE... installs, with apt-get, those of the
# Debian packages that are not installed yet (root is needed only then). NAME prefixes the error line.
install_missing() {
  local name=$1 p
  shift
  local missing=()
  for p in "$@"; do
    [[ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null)" == ii* ]] || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  echo "== installing ${missing[*]}"
  local sudo=()
  ((EUID == 0)) || sudo=(sudo)
  if ! DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get update -q </dev/null ||
     ! DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null; then
    echo "$name: could not install ${missing[*]}" >&2
    return 1
  fi
}

# install_packages_for COMMAND NAME: installs, as above, the packages COMMAND's list names (packages_for,
# from packages.sh, which must be sourced first). NAME prefixes the error line.
install_packages_for() {
  local packages
  mapfile -t packages < <(packages_for "$1") || return 1
  install_missing "$2" "${packages[@]}"
}
