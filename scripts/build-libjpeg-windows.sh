#!/usr/bin/env bash
# Builds libjpeg for 32-bit Windows as a static library with its SIMD code and installs it
# into a prefix:
#
#   scripts/build-libjpeg-windows.sh TOOLCHAIN PREFIX WORKDIR
#
# No Windows package of libjpeg exists, so the Debian source package of libjpeg-turbo, of the
# same version as the host's libjpeg-dev, is built with the given CMake toolchain file (MinGW
# or Microsoft's ABI): static, with the SIMD code (nasm) that the host's library also runs,
# so that JPEG pixels are the same on every platform, and without the TurboJPEG interface.
# The source is fetched once into WORKDIR, through apt with a private configuration there;
# the system's apt configuration is only read. One WORKDIR may serve several prefixes, one
# build at a time. Nothing is done when PREFIX already holds a build of that version with
# that toolchain.
set -euo pipefail
usage="usage: build-libjpeg-windows.sh TOOLCHAIN PREFIX WORKDIR"
toolchain=$(realpath "${1:?$usage}")
prefix=${2:?$usage}
work=${3:?$usage}
mkdir -p "$prefix" "$work"
prefix=$(cd "$prefix" && pwd)
work=$(cd "$work" && pwd)
# The build folder and the logs in WORKDIR are those of one build at a time.
exec 9>"$work/.lock"
flock 9

source_package=$(dpkg-query -W -f='${source:Package}' libjpeg-dev)
version=$(dpkg-query -W -f='${source:Version}' libjpeg-dev)
# The stamp names the toolchain's contents too, with the part every Windows toolchain
# includes: their flags make the library.
toolchain_hash=$(cat "$toolchain" "$(dirname "$(realpath "$0")")/../cmake/windows-cross.cmake" | sha1sum | cut -c1-12)
stamp="$prefix/.libjpeg-$source_package-$version-simd-$toolchain_hash"
if [ -f "$stamp" ]; then
  echo "libjpeg for Windows: $source_package $version already in $prefix"
  exit 0
fi

# The source: apt with a deb-src entry for each Debian repository that the system already
# uses (as apt itself reports them), into a private state directory.
# (the epoch is left out of the folder name: make cannot handle a colon in a path)
tree="$work/$source_package-${version#*:}"
if [ ! -f "$tree/.unpacked" ]; then
  echo "libjpeg for Windows: fetching the source of $source_package $version"
  apt_dir="$work/apt"
  rm -rf "$apt_dir" "$tree"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' 'Origin: Debian' |
    sort -u | awk '{ print "deb-src " $1 " " $2 " " $3 }' >"$apt_dir/sources.list"
  if [ ! -s "$apt_dir/sources.list" ]; then
    echo "libjpeg for Windows: the system's apt sources name no Debian repository" >&2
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

echo "libjpeg for Windows: building $source_package $version with $(basename "$toolchain")"
build_dir="$work/build"
rm -rf "$build_dir"
# libjpeg-turbo's packaging step reads a template of its exported targets that it keeps for
# MSVC and for GCC; clang in Microsoft's mode is neither to CMake, and the GCC one fits.
if [ ! -f "$tree/win/projectTargets-release.cmake.in" ]; then
  cp "$tree/win/gcc/projectTargets-release.cmake.in" "$tree/win/"
fi
# The float settings come from the toolchain: flags given here would replace them.
cmake -S "$tree" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DGIMAGE_WINDOWS_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DWITH_TURBOJPEG=OFF \
  >"$work/configure.log"
cmake --build "$build_dir" -j"$(nproc)" --target jpeg-static >"$work/build.log" 2>&1 || {
  tail -n 40 "$work/build.log" >&2
  exit 1
}
# Only the library (libjpeg.a for MinGW, jpeg.lib in Microsoft's mode) and its headers go
# into the prefix: the programs are not needed.
install -d "$prefix/lib" "$prefix/include"
install -m 644 "$(find "$build_dir" -maxdepth 1 \( -name libjpeg.a -o -name jpeg.lib \))" "$prefix/lib/"
install -m 644 "$build_dir/jconfig.h" "$tree/jerror.h" "$tree/jmorecfg.h" "$tree/jpeglib.h" "$prefix/include/"
rm -rf "$build_dir"
rm -f "$prefix"/.libjpeg-*
touch "$stamp"
echo "libjpeg for Windows: installed $source_package $version into $prefix"
