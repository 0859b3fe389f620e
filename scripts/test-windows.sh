#!/usr/bin/env bash
# Builds the Windows DLLs and the tests from the same sources in each Windows kit, and runs
# the tests under a headless Wine (run by ./test.sh --windows [KIT...]):
#
#   ./test.sh --windows                  all four kits: mingw, msvc, mingw-x64, msvc-x64
#   ./test.sh --windows msvc msvc-x64    the kits named: one flag per flavour and width
#
# mingw and msvc are the 32-bit kits of MinGW-w64 and of Microsoft's C++ ABI, mingw-x64 and
# msvc-x64 their 64-bit twins. For each kit (see scripts/windows.sh):
#   1. installs what is missing (MinGW-w64, clang/lld/libc++, Wine's headers, nasm, Wine);
#   2. builds its dependencies for Windows into build-windows-<kit>/deps/prefix, once;
#   3. builds build-windows-<kit>/ with warnings as errors, and the kit in dist/windows-<kit>/;
#   4. runs ctest under Wine, in one 64-bit prefix (build-windows-wine64/) with a persistent,
#      warmed server and the crash debugger off (for Microsoft's ABI also the test of its run
#      time);
#   5. builds examples/host against the kit alone, runs it, checks its imports and the kit's,
#      and shows that a host of the other width is refused.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
source scripts/windows.sh

windows_kits "$@"
for kit in "${kits[@]}"; do
  windows_build "$kit" ON
  if [ "$(windows_flavour "$kit")" = mingw ]; then
    # With -static-libgcc every module would carry its own unwinder, and an error thrown in
    # one DLL and caught in another would end the process; the C++ runtime is linked into each.
    build=$(windows_build_dir "$kit")
    objdump=$([ "$(windows_arch "$kit")" = x64 ] && echo x86_64 || echo i686)-w64-mingw32-objdump
    for module in "$build"/bin/*.dll "$build"/bin/*.exe; do
      # (wine_crash is C without exceptions, which on x64 needs no unwinder at all.)
      case $(basename "$module") in libgcc_s_*.dll | libwinpthread-*.dll | wine_crash.exe) continue ;; esac
      imports=$("$objdump" -p "$module" | sed -n 's/^\s*DLL Name: //p')
      if ! grep -qx 'libgcc_s_.*\.dll' <<<"$imports" || grep -qx 'libstdc++-6.dll' <<<"$imports"; then
        echo "$(basename "$module") does not share the unwinder DLL or imports libstdc++-6.dll:" $imports >&2
        exit 1
      fi
    done
  fi
  windows_kit "$kit"
done

trap wine_stop EXIT
wine_start "$PWD/build-windows-wine64"
for kit in "${kits[@]}"; do
  echo "== Windows tests under Wine ($kit)"
  # A bound per program, so that a test waiting on something that never comes fails instead
  # of holding CI.
  ctest --test-dir "$(windows_build_dir "$kit")" --output-on-failure -j"$(nproc)" --timeout 600
  if [ "$(windows_flavour "$kit")" = msvc ]; then
    # The run time of Microsoft's ABI on its own: every piece a module may need of it.
    ctest --test-dir "$(windows_build_dir "$kit")/deps/runtime" --output-on-failure --timeout 600
  fi
  windows_host_check "$kit"
done
