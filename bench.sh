#!/usr/bin/env bash
# Builds the Release tree with the benchmarks and runs every benchmark program. Extra
# arguments go to each program (for example --benchmark_filter=Tga).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
ensure_packages "${GIMAGE_LINUX_PACKAGES[@]}" "${GIMAGE_BENCH_PACKAGES[@]}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DGIMAGE_BUILD_BENCH=ON >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
bench/make-photos.sh build/bench-data
for program in build/bench/bench_*; do
  [ -x "$program" ] || continue
  echo "== $(basename "$program")"
  "$program" "$@"
done
