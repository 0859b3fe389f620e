#!/usr/bin/env bash
# Installs what is missing, builds the library, its tool and benchmarks in build/, and runs
# the demo on samples/.
#
# ./build.sh --windows [KIT...] builds the Windows kits instead: dist/windows-mingw/,
# dist/windows-msvc/, dist/windows-mingw-x64/ and dist/windows-msvc-x64/ (or the kits named),
# see scripts/windows.sh.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh

if [ "${1:-}" = "--windows" ]; then
  shift
  source scripts/windows.sh
  windows_kits "$@"
  for kit in "${kits[@]}"; do
    windows_build "$kit" OFF
    windows_kit "$kit"
  done
  exit 0
fi

ensure_packages "${GIMAGE_LINUX_PACKAGES[@]}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DGIMAGE_BUILD_BENCH=ON
cmake --build build -j"$(nproc)"

if [ -x scripts/demo.sh ]; then
  scripts/demo.sh build
fi
