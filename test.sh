#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: in a Release build (build/), in a
# build with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/) and in a build of
# the portable twins of the vector paths alone (build-portable/), runs the tests of the
# library under threads in a build with ThreadSanitizer (build-tsan/), then checks
# that a host outside the tree builds against the installed package, and fuzzes each
# loading entry point for a short time when clang is present.
#
# ./test.sh --windows [KIT...] builds the Windows DLLs of the four kits (mingw, msvc,
# mingw-x64, msvc-x64: MinGW and Microsoft's C++ ABI, 32 and 64 bits), or of the kits named,
# and runs their tests under Wine (see scripts/test-windows.sh).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh

if [ "${1:-}" = "--windows" ]; then
  shift
  exec scripts/test-windows.sh "$@"
fi

ensure_packages "${GIMAGE_LINUX_PACKAGES[@]}"
jobs=$(nproc)

echo "== Release build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DGIMAGE_WERROR=ON -DGIMAGE_BUILD_BENCH=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== Sanitizer build"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGIMAGE_SANITIZE=ON
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

# Any number of threads may use the library at once. The stress tests (the threads tests and
# the host test) and the module test run under ThreadSanitizer, which stops at the first race.
echo "== ThreadSanitizer build"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGIMAGE_TSAN=ON
cmake --build build-tsan -j"$jobs" --target test_threads host_test test_module_load_unload
TSAN_OPTIONS=halt_on_error=1 \
  ctest --test-dir build-tsan -R '^(threads|host|module_load_unload)$' --output-on-failure -j"$jobs"

# Every vector path has a portable twin; this build compiles only the twins and runs the
# same tests on them.
echo "== Portable build"
cmake -S . -B build-portable -DCMAKE_BUILD_TYPE=Release -DGIMAGE_WERROR=ON -DGIMAGE_PORTABLE=ON
cmake --build build-portable -j"$jobs"
ctest --test-dir build-portable --output-on-failure -j"$jobs"

echo "== Installed package"
scripts/check-install.sh build

if [ -x scripts/fuzz.sh ]; then
  echo "== Fuzzing"
  scripts/fuzz.sh
fi
