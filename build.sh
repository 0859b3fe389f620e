#!/usr/bin/env bash
# Installs what is missing, builds the library, its tool and benchmarks in build/, and runs
# the demo on samples/.
#
# ./build.sh --windows [FLAVOUR...] builds the Windows kits instead: dist/windows-mingw/ and
# dist/windows-msvc/ (or the flavours named), see scripts/windows.sh.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh

if [ "${1:-}" = "--windows" ]; then
  shift
  source scripts/windows.sh
  windows_flavours "$@"
  for flavour in "${flavours[@]}"; do
    windows_build "$flavour" OFF
    windows_kit "$flavour"
  done
  exit 0
fi

ensure_packages "${GIMAGE_LINUX_PACKAGES[@]}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DGIMAGE_BUILD_BENCH=ON
cmake --build build -j"$(nproc)"

if [ -x scripts/demo.sh ]; then
  scripts/demo.sh build
fi
