#!/usr/bin/env bash
# Builds a library that the Windows DLLs link, for one Windows kit, as a static library
# installed into the kit's prefix of libraries built for Windows:
#
#   scripts/build-windows-library.sh KIT LIBRARY
#
# KIT is one of the kits of scripts/windows.sh (mingw, msvc, mingw-x64, msvc-x64), LIBRARY one
# of the recipes below. No Windows package of these libraries exists, so the Debian source
# package of the library, of the same version as the Linux build uses, is built with the
# kit's CMake toolchain file. Its licence files go to PREFIX/share/licenses/LIBRARY/, from
# where the kit takes them (the root CMakeLists.txt). The source is fetched once for every
# kit into build-windows-sources/, through apt with a private configuration there; the
# system's apt configuration is only read. Nothing is done when the prefix already holds a
# build of that version with the kit's toolchain files as they are.
#
# A new library is one recipe: the Debian package whose source is built, the CMake options
# and target, and what goes into the prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows.sh
usage="usage: build-windows-library.sh KIT LIBRARY"
kit=${1:?$usage}
library=${2:?$usage}
toolchain=$(windows_toolchain "$kit")
prefix=$(windows_prefix "$kit")

# ---- recipes ----
# recipe_<library> sets: package (the Debian package whose source and version are built),
# options (CMake options), target (the CMake target that makes the static library),
# libraries (the names the static library may have, MinGW's and Microsoft's), headers (files
# of the source tree or of the build folder, for PREFIX/include), licences (files of the
# source tree), and optionally inputs (files of this tree that the build uses, whose
# contents are part of the stamp).

# libjpeg-turbo with its SIMD code (nasm), which the Linux library also runs, so that JPEG
# pixels are the same on every platform; without the TurboJPEG interface.
recipe_libjpeg() {
  package=libjpeg-dev
  options=(-DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DWITH_TURBOJPEG=OFF)
  target=jpeg-static
  libraries=(libjpeg.a jpeg.lib)
  headers=(@build/jconfig.h jerror.h jmorecfg.h jpeglib.h)
  licences=(LICENSE.md README.ijg)
}
# Before configuring: libjpeg-turbo's packaging step reads a template of its exported
# targets that it keeps for MSVC and for GCC; clang in Microsoft's mode is neither to CMake,
# and the GCC one fits.
prepare_libjpeg() {
  [ -f "$1/win/projectTargets-release.cmake.in" ] || cp "$1/win/gcc/projectTargets-release.cmake.in" "$1/win/"
}

# libdeflate for PNG's zlib streams and CRC-32: the same source as the Linux library's, so
# that deflated bytes are the same on every platform. Debian's version (1.14) has no CMake
# project; the one of windows/libdeflate/ is copied into the source, and its contents are
# part of the stamp.
recipe_libdeflate() {
  package=libdeflate-dev
  options=()
  target=deflate
  libraries=(libdeflate.a deflate.lib)
  headers=(libdeflate.h)
  licences=(COPYING)
  inputs=(windows/libdeflate/CMakeLists.txt)
}
prepare_libdeflate() {
  cp windows/libdeflate/CMakeLists.txt "$1/CMakeLists.txt"
}

declare -F "recipe_$library" >/dev/null || {
  echo "build-windows-library.sh: no recipe for $library" >&2
  exit 2
}
inputs=()
"recipe_$library"

work=$PWD/build-windows-sources
mkdir -p "$prefix" "$work"
# The build folders and logs in build-windows-sources are those of one build at a time.
exec 9>"$work/.lock"
flock 9

source_package=$(dpkg-query -W -f='${source:Package}' "$package")
version=$(dpkg-query -W -f='${source:Version}' "$package")
# The stamp names the toolchain files too, and the recipe's inputs: their flags make the
# library.
toolchain_hash=$({
  windows_toolchain_hash
  [ ${#inputs[@]} -eq 0 ] || cat "${inputs[@]}"
} | sha1sum | cut -c1-12)
stamp="$prefix/.library-$library-$source_package-$version-$toolchain_hash"
if [ -f "$stamp" ]; then
  echo "$library for Windows ($kit): $source_package $version already in $prefix"
  exit 0
fi

# The source: apt with a deb-src entry for each Debian repository that the system already
# uses (as apt itself reports them), into a private state directory.
# (the epoch is left out of the folder name: make cannot handle a colon in a path)
tree="$work/$source_package-${version#*:}"
if [ ! -f "$tree/.unpacked" ]; then
  echo "$library for Windows: fetching the source of $source_package $version"
  apt_dir="$work/apt"
  rm -rf "$apt_dir" "$tree"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' 'Origin: Debian' |
    sort -u | awk '{ print "deb-src " $1 " " $2 " " $3 }' >"$apt_dir/sources.list"
  if [ ! -s "$apt_dir/sources.list" ]; then
    echo "$library for Windows: the system's apt sources name no Debian repository" >&2
    exit 1
  fi
  apt_options=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" -o APT::Sandbox::User="$(id -un)")
  apt-get "${apt_options[@]}" -qq update
  mkdir -p "$apt_dir/download"
  (cd "$apt_dir/download" && apt-get "${apt_options[@]}" -qq source --download-only "$source_package=$version")
  dpkg-source --no-check -x "$apt_dir"/download/*.dsc "$tree" >/dev/null
  rm -rf "$apt_dir" "$work"/*.orig.tar.*
  touch "$tree/.unpacked"
fi
if declare -F "prepare_$library" >/dev/null; then
  "prepare_$library" "$tree"
fi

echo "$library for Windows ($kit): building $source_package $version with $(basename "$toolchain")"
build_dir="$work/build-$library-$kit"
log="$work/$library-$kit.log"
rm -rf "$build_dir"
# The float settings come from the toolchain: flags given here would replace them.
cmake -S "$tree" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DGIMAGE_WINDOWS_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "${options[@]}" >"$log" 2>&1 || {
  tail -n 40 "$log" >&2
  exit 1
}
cmake --build "$build_dir" -j"$(nproc)" --target "$target" >>"$log" 2>&1 || {
  tail -n 40 "$log" >&2
  exit 1
}
# Only the library, its headers and its licence go into the prefix: the programs are not
# needed.
install -d "$prefix/lib" "$prefix/include" "$prefix/share/licenses/$library"
found=0
for name in "${libraries[@]}"; do
  if [ -f "$build_dir/$name" ]; then
    install -m 644 "$build_dir/$name" "$prefix/lib/"
    found=1
  fi
done
[ "$found" = 1 ] || {
  echo "$library for Windows ($kit): none of ${libraries[*]} was built" >&2
  exit 1
}
for header in "${headers[@]}"; do
  case $header in
    @build/*) install -m 644 "$build_dir/${header#@build/}" "$prefix/include/" ;;
    *) install -m 644 "$tree/$header" "$prefix/include/" ;;
  esac
done
for licence in "${licences[@]}"; do
  install -m 644 "$tree/$licence" "$prefix/share/licenses/$library/"
done
rm -rf "$build_dir"
rm -f "$prefix/.library-$library"-*
touch "$stamp"
echo "$library for Windows ($kit): installed $source_package $version into $prefix"
