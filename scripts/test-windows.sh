#!/usr/bin/env bash
# Builds the 32-bit Windows DLLs and the tests from the same sources in each Windows flavour,
# and runs the tests under a headless Wine (run by ./test.sh --windows [FLAVOUR...]):
#
#   ./test.sh --windows            both flavours: mingw, then msvc
#   ./test.sh --windows msvc       Microsoft's C++ ABI alone (or mingw alone)
#
# For each flavour (see scripts/windows.sh):
#   1. installs what is missing (MinGW-w64, clang/lld/libc++, Wine's headers, nasm, Wine);
#   2. builds its dependencies for Windows into build-windows-<flavour>/deps/prefix, once;
#   3. builds build-windows-<flavour>/ with warnings as errors, and its kit in
#      dist/windows-<flavour>/;
#   4. runs ctest under Wine, in one prefix (build-windows-wine/) with a persistent, warmed
#      server and the crash debugger off (for Microsoft's ABI also the test of its run time);
#   5. builds examples/host against the kit alone, runs it, and checks its imports.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
source scripts/windows.sh

windows_flavours "$@"
for flavour in "${flavours[@]}"; do
  windows_build "$flavour" ON
  if [ "$flavour" = mingw ]; then
    # With -static-libgcc every module would carry its own unwinder, and an error thrown in
    # one DLL and caught in another would end the process; the C++ runtime is linked into each.
    for module in "$(windows_build_dir mingw)"/bin/*.dll "$(windows_build_dir mingw)"/bin/*.exe; do
      case $(basename "$module") in libgcc_s_*.dll | libwinpthread-*.dll) continue ;; esac
      imports=$(i686-w64-mingw32-objdump -p "$module" | sed -n 's/^\s*DLL Name: //p')
      if ! grep -qx 'libgcc_s_dw2-1.dll' <<<"$imports" || grep -qx 'libstdc++-6.dll' <<<"$imports"; then
        echo "$(basename "$module") does not share libgcc_s_dw2-1.dll or imports libstdc++-6.dll:" $imports >&2
        exit 1
      fi
    done
  fi
  windows_kit "$flavour"
done

trap wine_stop EXIT
wine_start "$PWD/build-windows-wine"
for flavour in "${flavours[@]}"; do
  echo "== Windows tests under Wine ($flavour)"
  # A bound per program, so that a test waiting on something that never comes fails instead
  # of holding CI.
  ctest --test-dir "$(windows_build_dir "$flavour")" --output-on-failure -j"$(nproc)" --timeout 600
  if [ "$flavour" = msvc ]; then
    # The run time of Microsoft's ABI on its own: every piece a module may need of it.
    ctest --test-dir "$(windows_build_dir msvc)/deps/runtime" --output-on-failure --timeout 600
  fi
  windows_host_check "$flavour"
done
