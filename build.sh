#!/usr/bin/env bash
# Installs what is missing, builds the library, its tool and benchmarks in build/, and runs
# the demo on samples/.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
ensure_packages "${GIMAGE_LINUX_PACKAGES[@]}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DGIMAGE_BUILD_BENCH=ON
cmake --build build -j"$(nproc)"

if [ -x scripts/demo.sh ]; then
  scripts/demo.sh build
fi
