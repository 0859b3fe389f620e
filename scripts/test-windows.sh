#!/usr/bin/env bash
# Builds the 32-bit Windows DLLs and the tests from the same sources with MinGW-w64, and runs
# the tests under a headless Wine (run by ./test.sh --windows):
#
#   1. installs what is missing (the MinGW-w64 posix compilers, Wine with its 32-bit loader);
#   2. builds libjpeg and GoogleTest for Windows into build-windows/deps/prefix, once;
#   3. configures build-windows/ with cmake/mingw-i686.cmake and builds it with -Werror;
#   4. checks that every module shares the one unwinder DLL, so that errors thrown as
#      pointers cross the module boundaries;
#   5. starts a persistent Wine server on a prefix inside build-windows/, warms it with
#      wineboot, runs ctest, and stops the server on every way out.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

ensure_architecture i386
ensure_packages "${GIMAGE_WINDOWS_PACKAGES[@]}"

jobs=$(nproc)
build=$PWD/build-windows
deps=$build/deps
prefix=$deps/prefix
toolchain=$PWD/cmake/mingw-i686.cmake

echo "== Windows dependencies"
scripts/build-libjpeg-windows.sh "$toolchain" "$prefix" "$deps/libjpeg"

# GoogleTest from the sources that the googletest package ships, static, without gmock.
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
gtest_stamp="$prefix/.googletest-$gtest_version"
if [ ! -f "$gtest_stamp" ]; then
  echo "GoogleTest for Windows: building $gtest_version"
  rm -rf "$deps/googletest"
  cmake -S /usr/src/googletest -B "$deps/googletest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -DBUILD_SHARED_LIBS=OFF >"$deps/googletest.log"
  cmake --build "$deps/googletest" -j"$jobs" >>"$deps/googletest.log"
  cmake --install "$deps/googletest" >>"$deps/googletest.log"
  rm -rf "$deps/googletest"
  touch "$gtest_stamp"
else
  echo "GoogleTest for Windows: $gtest_version already in $prefix"
fi

echo "== Windows build"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DGIMAGE_WINDOWS_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DGIMAGE_WERROR=ON -DGIMAGE_BUILD_BENCH=OFF -DGIMAGE_BUILD_FUZZ=OFF
cmake --build "$build" -j"$jobs"

# With -static-libgcc every module would carry its own unwinder, and an error thrown in one
# DLL and caught in another would end the process; the C++ runtime is linked into each.
for module in "$build"/bin/*.dll "$build"/bin/*.exe; do
  case $(basename "$module") in libgcc_s_*.dll | libwinpthread-*.dll) continue ;; esac
  imports=$(i686-w64-mingw32-objdump -p "$module" | sed -n 's/^\s*DLL Name: //p')
  if ! grep -qx 'libgcc_s_dw2-1.dll' <<<"$imports" || grep -qx 'libstdc++-6.dll' <<<"$imports"; then
    echo "$(basename "$module") does not share libgcc_s_dw2-1.dll or imports libstdc++-6.dll:" $imports >&2
    exit 1
  fi
done

echo "== Windows tests under Wine"
# Headless: no display, so that no window (a message box, a crash dialog) can wait for a
# click; fixme-all keeps the errors that name a missing DLL. The Mono and Gecko installers
# that a new prefix would offer are switched off.
unset DISPLAY WAYLAND_DISPLAY
export WINEARCH=win32 WINEPREFIX="$build/wine" WINEDEBUG=fixme-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
stop_wine() { wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT
# A persistent, warmed server: otherwise each test program starts its own, and ctest waits
# on the helper processes that outlive it.
stop_wine # a server that an interrupted run left on this prefix
wineserver -p
wineboot </dev/null >"$build/wineboot.log" 2>&1 || {
  cat "$build/wineboot.log" >&2
  exit 1
}
# A bound per program, so that a test waiting on something that never comes fails instead
# of holding CI.
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 600
