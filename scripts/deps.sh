# Installs the Debian packages that are missing. Sourced by build.sh and test.sh.

# Runs a command as root: directly when root, through sudo otherwise.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

apt_updated=0
# Another install (a second checkout's build, the machine's own updates) may hold the package
# manager's lock; apt waits for it this long before it gives up, instead of failing at once.
apt_lock_wait=(-o DPkg::Lock::Timeout=600)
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
    as_root apt-get "${apt_lock_wait[@]}" update -qq
    apt_updated=1
  fi
  as_root env DEBIAN_FRONTEND=noninteractive apt-get "${apt_lock_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
}

# What the library, its tests, tools and benchmarks need on Linux: libdeflate for PNG's zlib
# streams; libpng, which the PNG tests compare with; libspng, stb and giflib, benchmarks'
# baselines.
GIMAGE_LINUX_PACKAGES=(cmake make g++ pkg-config libjpeg-dev libjpeg-turbo-progs libdeflate-dev libpng-dev googletest
  libgtest-dev libbenchmark-dev libstb-dev libspng-dev libgif-dev clang libclang-rt-14-dev)

# What running the benchmarks needs besides: ImageMagick and the photograph of
# mate-backgrounds that bench/make-photos.sh makes the PNG benchmark's files from.
GIMAGE_BENCH_PACKAGES=(imagemagick mate-backgrounds)

# ensure_architecture ARCH: lets dpkg install packages of a foreign architecture (wine32 is
# an i386 package); the next ensure_packages then reads the package lists anew.
ensure_architecture() {
  if [ "$(dpkg --print-architecture)" = "$1" ] || dpkg --print-foreign-architectures | grep -qx "$1"; then
    return 0
  fi
  echo "Adding the $1 architecture"
  as_root dpkg --add-architecture "$1"
  apt_updated=0
}

# What the Windows builds and their test runs under Wine need (after ensure_architecture
# i386): the MinGW-w64 compilers of the posix thread flavour for both widths, whose import
# libraries (mingw-w64-*-dev) also record the export sets of Windows' DLLs; for Microsoft's
# ABI clang 14, lld, the LLVM tools (llvm-ar, llvm-dlltool, llvm-nm, llvm-readobj, which the
# import check of both flavours uses too), libc++'s headers and Wine's headers; nasm for
# libjpeg's SIMD code; Wine with its 32-bit and 64-bit loaders and DLLs; the GoogleTest
# sources to build for Windows; and libjpeg-dev (whose version is built for Windows) with
# dpkg-source to unpack its source.
GIMAGE_WINDOWS_PACKAGES=(cmake make g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  gcc-mingw-w64-x86-64-posix mingw-w64-i686-dev mingw-w64-x86-64-dev clang-14 lld-14 llvm-14 libc++-14-dev
  libwine-dev:i386 nasm googletest dpkg-dev libjpeg-dev wine wine32:i386 wine64)
