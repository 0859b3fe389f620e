#!/usr/bin/env bash
# Builds libjpeg for 32-bit Windows as a static library and installs it into a prefix:
#
#   scripts/build-libjpeg-windows.sh PREFIX WORKDIR
#
# No MinGW package of libjpeg exists, so the Debian source package of libjpeg-turbo, of the
# same version as the host's libjpeg-dev, is built with cmake/mingw-i686.cmake: static,
# without SIMD code and without the TurboJPEG interface. The source comes through apt with a
# private configuration under WORKDIR that enables deb-src for the machine's own Debian
# sources; the system's apt configuration is only read, never changed. Nothing is done when
# PREFIX already holds a build of that version.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:?usage: build-libjpeg-windows.sh PREFIX WORKDIR}
work=${2:?usage: build-libjpeg-windows.sh PREFIX WORKDIR}
mkdir -p "$prefix" "$work"
prefix=$(cd "$prefix" && pwd)
work=$(cd "$work" && pwd)

source_package=$(dpkg-query -W -f='${source:Package}' libjpeg-dev)
version=$(dpkg-query -W -f='${source:Version}' libjpeg-dev)
stamp="$prefix/.libjpeg-$source_package-$version"
if [ -f "$stamp" ] && [ -f "$prefix/lib/libjpeg.a" ]; then
  echo "libjpeg for Windows: $source_package $version already in $prefix"
  exit 0
fi
echo "libjpeg for Windows: building $source_package $version"

# The private apt configuration: deb-src entries for those of the system's sources that serve
# Debian itself, with the same URIs, suites, components and key. A deb822 stanza counts when
# it is signed with Debian's archive key, or names no key and points at a Debian archive; a
# one-line entry when it points at a Debian archive. Disabled files are left out.
apt_dir="$work/apt"
rm -rf "$apt_dir"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
debian_uri='/debian(-security|-ports)?/?$'
for file in /etc/apt/sources.list.d/*.sources; do
  [ -f "$file" ] || continue
  awk -v debian_uri="$debian_uri" '
    function flush() {
      if (uris != "" && suites != "" && types ~ /(^| )deb( |$)/ &&
          (signed ~ /debian-archive-keyring/ || (signed == "" && uris ~ debian_uri))) {
        print "Types: deb-src"
        print "URIs: " uris
        print "Suites: " suites
        if (components != "") print "Components: " components
        if (signed != "") print "Signed-By: " signed
        print ""
      }
      types = uris = suites = components = signed = ""
    }
    /^[ \t]*#/ { next }
    /^[ \t]*$/ { flush(); next }
    {
      field = tolower($1); value = $0; sub(/^[^:]*:[ \t]*/, "", value)
      if (field == "types:") types = value
      else if (field == "uris:") uris = value
      else if (field == "suites:") suites = value
      else if (field == "components:") components = value
      else if (field == "signed-by:") signed = value
    }
    END { flush() }
  ' "$file" >>"$apt_dir/sources.list.d/debian-src.sources"
done
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$file" ] || continue
  # deb [options] URI suite components...: the URI is the first field not in brackets.
  awk -v debian_uri="$debian_uri" '
    $1 != "deb" { next }
    {
      line = $0; sub(/^deb[ \t]+/, "", line)
      options = ""
      if (line ~ /^\[/) { options = line; sub(/\].*/, "]", options); sub(/^\[[^]]*\][ \t]*/, "", line) }
      split(line, parts, /[ \t]+/)
      if (parts[1] ~ debian_uri) print "deb-src " (options != "" ? options " " : "") line
    }
  ' "$file" >>"$apt_dir/sources.list.d/debian-src.list"
done
if ! grep -qs -e '^Types: deb-src' -e '^deb-src ' "$apt_dir"/sources.list.d/*; then
  echo "libjpeg for Windows: no Debian source in the system's apt sources to take the source from" >&2
  exit 1
fi

apt_options=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
  -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
  -o APT::Sandbox::User="$(id -un)")
apt-get "${apt_options[@]}" -qq update
src_dir="$work/source"
rm -rf "$src_dir"
mkdir -p "$src_dir"
(cd "$src_dir" && apt-get "${apt_options[@]}" -qq source --download-only "$source_package=$version")
dsc=$(ls "$src_dir"/*.dsc)
dpkg-source --no-check -x "$dsc" "$src_dir/tree" >/dev/null

# The same float settings as the library: SSE arithmetic without excess precision and without
# contraction, so that the floating-point inverse DCT rounds as on 64-bit Linux.
build_dir="$work/build"
rm -rf "$build_dir"
cmake -S "$src_dir/tree" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCMAKE_C_FLAGS="-msse2 -mfpmath=sse -ffp-contract=off" \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
  -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_INSTALL_INCLUDEDIR=include >"$work/configure.log"
cmake --build "$build_dir" -j"$(nproc)" --target jpeg-static >"$work/build.log"
# Only the library and its headers go into the prefix: the programs are not needed.
install -d "$prefix/lib" "$prefix/include"
install -m 644 "$build_dir/libjpeg.a" "$prefix/lib/libjpeg.a"
install -m 644 "$build_dir/jconfig.h" "$src_dir/tree/jerror.h" "$src_dir/tree/jmorecfg.h" \
  "$src_dir/tree/jpeglib.h" "$prefix/include/"
rm -rf "$src_dir" "$build_dir" "$apt_dir"
touch "$stamp"
echo "libjpeg for Windows: installed $source_package $version into $prefix"
