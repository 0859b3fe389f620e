#!/usr/bin/env bash
# Installs the given build into a temporary prefix and builds and runs examples/host, a
# host outside the tree that knows the library only through find_package(gimage), and
# through pkg-config.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S examples/host -B "$work/host" -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/host" >/dev/null
"$work/host/host"

# The same host through pkg-config.
PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" c++ -std=c++17 examples/host/host.cpp -o "$work/host-pc" \
  $(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --cflags --libs gimage) -Wl,-rpath,"$work/prefix/lib"
"$work/host-pc" >/dev/null
echo "installed package: find_package and pkg-config hosts built and ran"
