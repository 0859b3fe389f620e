# Installs the Debian packages that are missing. Sourced by build.sh and test.sh.

# Runs a command as root: directly when root, through sudo otherwise.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

apt_updated=0
# ensure_packages PKG...: installs those of the packages that are not installed yet.
ensure_packages() {
  local missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing ${missing[*]}"
  if [ "$apt_updated" -eq 0 ]; then
    as_root apt-get update -qq
    apt_updated=1
  fi
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# What the library, its tests, tools and benchmarks need on Linux.
GIMAGE_LINUX_PACKAGES=(cmake make g++ pkg-config libjpeg-dev libjpeg-turbo-progs googletest libgtest-dev
  libbenchmark-dev clang libclang-rt-14-dev)
