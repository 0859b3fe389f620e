# The Windows kits of the library, built, packed and run under Wine. Sourced by
# build.sh --windows, scripts/test-windows.sh and scripts/build-windows-library.sh, after
# scripts/deps.sh (except for the last).
#
#   kit        flavour                                   width   toolchain
#   mingw      MinGW-w64 (GCC's C++ ABI)                 32-bit  cmake/mingw-i686.cmake
#   msvc       Microsoft's C++ ABI (clang and lld-link)  32-bit  windows/msvc-abi/toolchain.cmake
#   mingw-x64  MinGW-w64                                 64-bit  cmake/mingw-x86_64.cmake
#   msvc-x64   Microsoft's C++ ABI                       64-bit  windows/msvc-abi/toolchain-x64.cmake
#
# Each kit is built in build-windows-<kit>/, keeps what it builds for Windows once (its run
# time, libjpeg, libdeflate, GoogleTest) in build-windows-<kit>/deps/prefix, and goes to
# dist/windows-<kit>/. The sources of the libraries are fetched once for all of them, into
# build-windows-sources/.

GIMAGE_WINDOWS_KITS=(mingw msvc mingw-x64 msvc-x64)

windows_toolchain() {
  case $1 in
    mingw) echo "$PWD/cmake/mingw-i686.cmake" ;;
    mingw-x64) echo "$PWD/cmake/mingw-x86_64.cmake" ;;
    msvc) echo "$PWD/windows/msvc-abi/toolchain.cmake" ;;
    msvc-x64) echo "$PWD/windows/msvc-abi/toolchain-x64.cmake" ;;
    *) echo "unknown Windows kit $1 (one of: ${GIMAGE_WINDOWS_KITS[*]})" >&2 && return 1 ;;
  esac
}
# The flavour of a kit (mingw or msvc), its width (x86 or x64), the kit of the same flavour
# and the other width.
windows_flavour() { echo "${1%-x64}"; }
windows_arch() { case $1 in *-x64) echo x64 ;; *) echo x86 ;; esac }
windows_other_width() { case $1 in *-x64) echo "${1%-x64}" ;; *) echo "$1-x64" ;; esac }

# windows_kits [KIT...]: sets the array kits to the kits named, or to all of them, and
# installs what building and testing them needs.
windows_kits() {
  kits=("$@")
  [ ${#kits[@]} -gt 0 ] || kits=("${GIMAGE_WINDOWS_KITS[@]}")
  local kit
  for kit in "${kits[@]}"; do
    windows_toolchain "$kit" >/dev/null
  done
  ensure_architecture i386
  ensure_packages "${GIMAGE_WINDOWS_PACKAGES[@]}"
}

# A mark of the toolchain files as they are: their flags make every library and module.
windows_toolchain_hash() {
  cat cmake/windows-cross.cmake cmake/mingw*.cmake windows/msvc-abi/toolchain*.cmake | sha1sum | cut -c1-12
}

windows_build_dir() { echo "$PWD/build-windows-$1"; }
windows_prefix() { echo "$(windows_build_dir "$1")/deps/prefix"; }
windows_kit_dir() { echo "$PWD/dist/windows-$1"; }

# windows_dependencies KIT ON|OFF: the libraries the kit's build links (with or without its
# tests), built once.
windows_dependencies() {
  local kit=$1 tests=$2 toolchain prefix deps
  toolchain=$(windows_toolchain "$kit")
  prefix=$(windows_prefix "$kit")
  deps=$(windows_build_dir "$kit")/deps
  if [ "$(windows_flavour "$kit")" = msvc ]; then
    # The run time of every module and the import libraries of the system DLLs.
    # Built again whenever one of its sources changes.
    local stamp="$prefix/.runtime-$(cat windows/msvc-abi/CMakeLists.txt windows/msvc-abi/{runtime,include,tests}/* \
      windows/msvc-abi/toolchain*.cmake windows/msvc-abi/import-library.sh windows/windows-exports.sh \
      cmake/windows-cross.cmake | sha1sum | cut -c1-12)"
    if [ ! -f "$stamp" ]; then
      echo "Run time for Microsoft's ABI ($kit): building into $prefix"
      # The libraries are compiled against the shims of this run time too; the modules of the
      # build link it, and their link steps do not see it change (bin/ holds every module).
      rm -rf "$deps/runtime" "$prefix"/.runtime-* "$prefix"/.library-* "$(windows_build_dir "$kit")/bin"
      mkdir -p "$deps"
      cmake -S windows/msvc-abi -B "$deps/runtime" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" >"$deps/runtime.log"
      cmake --build "$deps/runtime" -j"$(nproc)" >>"$deps/runtime.log"
      cmake --install "$deps/runtime" >>"$deps/runtime.log"
      touch "$stamp"
    fi
  fi
  scripts/build-windows-library.sh "$kit" libjpeg
  scripts/build-windows-library.sh "$kit" libdeflate
  if [ "$(windows_flavour "$kit")" = mingw ] && [ "$tests" = ON ]; then
    windows_googletest "$toolchain" "$prefix" "$deps"
  fi
}

# GoogleTest from the sources that the googletest package ships, static, without gmock (the
# MinGW flavour only: Microsoft's ABI has no iostreams for it).
windows_googletest() {
  local toolchain=$1 prefix=$2 deps=$3 version stamp
  version=$(dpkg-query -W -f='${Version}' googletest)
  stamp="$prefix/.googletest-$version"
  if [ -f "$stamp" ]; then
    echo "GoogleTest for Windows: $version already in $prefix"
    return 0
  fi
  echo "GoogleTest for Windows: building $version"
  rm -rf "$deps/googletest"
  cmake -S /usr/src/googletest -B "$deps/googletest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -DBUILD_SHARED_LIBS=OFF >"$deps/googletest.log"
  cmake --build "$deps/googletest" -j"$(nproc)" >>"$deps/googletest.log"
  cmake --install "$deps/googletest" >>"$deps/googletest.log"
  rm -rf "$deps/googletest"
  touch "$stamp"
}

# windows_build KIT ON|OFF: configures and builds the kit's tree (Release, warnings as
# errors), with or without the tests and the tool.
windows_build() {
  local kit=$1 tests=$2 build
  build=$(windows_build_dir "$kit")
  echo "== Windows build ($kit)"
  windows_dependencies "$kit" "$tests"
  mkdir -p "$build"
  # The toolchain's flags are read at the first configuration only: after a change of the
  # toolchain files the tree is configured anew.
  local hash
  hash=$(windows_toolchain_hash)
  if [ "$(cat "$build/.toolchain" 2>/dev/null)" != "$hash" ]; then
    rm -f "$build/CMakeCache.txt"
    echo "$hash" >"$build/.toolchain"
  fi
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$(windows_toolchain "$kit")" \
    -DGIMAGE_WINDOWS_PREFIX="$(windows_prefix "$kit")" -DCMAKE_BUILD_TYPE=Release -DGIMAGE_WERROR=ON \
    -DGIMAGE_BUILD_BENCH=OFF -DGIMAGE_BUILD_FUZZ=OFF -DGIMAGE_BUILD_TESTS="$tests" -DGIMAGE_BUILD_TOOLS="$tests" \
    >"$build/configure.log" || {
    cat "$build/configure.log" >&2
    return 1
  }
  cmake --build "$build" -j"$(nproc)"
}

# windows_kit KIT: installs the kit's build as the kit, replacing the previous one.
windows_kit() {
  local kit
  kit=$(windows_kit_dir "$1")
  rm -rf "$kit"
  cmake --install "$(windows_build_dir "$1")" --prefix "$kit" >/dev/null
  echo "kit: $kit"
}

# wine_start DIR: a headless 64-bit Wine with its prefix in DIR and a persistent, warmed
# server, which wine_stop ends. It runs the programs of both widths, the 32-bit ones as
# 64-bit Windows runs them. Without a display no window (a message box, a crash dialog) can
# wait for a click; fixme-all keeps the errors that name a missing DLL; the Mono and Gecko
# installers that a new prefix would offer are switched off. Wine's crash debugger is
# switched off, so that a crashed program ends with a failure status.
wine_start() {
  unset DISPLAY WAYLAND_DISPLAY
  export WINEARCH=win64 WINEPREFIX="$1" WINEDEBUG=fixme-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  wine_stop # a server that an interrupted run left on this prefix
  # Otherwise each program starts its own server, and ctest waits on the helper processes
  # that outlive it.
  wineserver -p
  wineboot </dev/null >"$WINEPREFIX/wineboot.log" 2>&1 || {
    cat "$WINEPREFIX/wineboot.log" >&2
    return 1
  }
  # An empty debugger command, started without asking: the crash handler finds nothing to
  # start and the process ends with the exception code. 32-bit programs read the key in the
  # registry's 32-bit view.
  local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' view
  for view in 32 64; do
    wine reg add "$key" /v Debugger /t REG_SZ /d '' /f /reg:$view >/dev/null &&
      wine reg add "$key" /v Auto /t REG_SZ /d 1 /f /reg:$view >/dev/null
  done
}

wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
}

# windows_host_check KIT: builds examples/host against the kit alone (found by
# find_package), runs it under Wine with nothing but the kit's bin/ on its DLL path, checks
# every name it and the kit's DLLs import, compiles each header of the kit on its own and all
# of them in every configuration of the Windows headers, and shows that the kit's package
# refuses a host of the other width.
windows_host_check() {
  local name=$1 kit build toolchain
  kit=$(windows_kit_dir "$name")
  build=$(windows_build_dir "$name")/kit-check
  toolchain=$(windows_toolchain "$name")
  echo "== Host built against the $name kit"
  rm -rf "$build"
  mkdir -p "$build/headers"
  # One unit per header of the kit, which must compile alone: <windows.h> and the standard
  # headers are all that a host has besides the kit.
  local header sources=()
  for header in "$kit"/include/*.h; do
    printf '#include <%s>\n' "$(basename "$header")" >"$build/headers/$(basename "$header" .h).cpp"
    sources+=("$(basename "$header" .h).cpp")
  done
  if grep -lE '#include <(iostream|[io]stream|[io]?fstream|sstream)>' "$kit"/include/*.h; then
    echo "the kit's headers include iostreams" >&2
    return 1
  fi
  # The kit's headers define none of the macros by which a host configures the Windows
  # headers, and every header of the kit compiles with <windows.h> before and after it, with
  # and without each of them: what the host asked for holds (WIN32_LEAN_AND_MEAN keeps
  # shellapi.h out, NOMINMAX the min and max macros; MinGW's C++ library defines NOMINMAX
  # itself).
  if grep -nE '^\s*#\s*(define|undef)\s+(WIN32_LEAN_AND_MEAN|NOMINMAX|STRICT|min|max)\b' "$kit"/include/*.h; then
    echo "the kit's headers configure the Windows headers for the host" >&2
    return 1
  fi
  local order macros unit=0 macro
  for order in before after; do
    for macros in "" WIN32_LEAN_AND_MEAN NOMINMAX STRICT "WIN32_LEAN_AND_MEAN NOMINMAX STRICT"; do
      unit=$((unit + 1))
      {
        for macro in $macros; do printf '#define %s\n' "$macro"; done
        [ "$order" = before ] && printf '#include <windows.h>\n'
        for header in "$kit"/include/*.h; do printf '#include <%s>\n' "$(basename "$header")"; done
        [ "$order" = after ] && printf '#include <windows.h>\n'
        printf '#if !defined(NOMINMAX) && !(defined(min) && defined(max))\n#error the min and max macros are gone\n#endif\n'
        printf '#if !defined(WIN32_LEAN_AND_MEAN)\nvoid* shellExecute%d = reinterpret_cast<void*>(&ShellExecuteA);\n#endif\n' "$unit"
        printf 'G_Image* image%d = nullptr;\n' "$unit"
      } >"$build/headers/windows_$unit.cpp"
      sources+=("windows_$unit.cpp")
    done
  done
  cat >"$build/headers/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.16)
project(kit_headers CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(gimage REQUIRED)
add_library(kit_headers STATIC ${sources[*]})
target_link_libraries(kit_headers PRIVATE gimage::gimage)
target_compile_options(kit_headers PRIVATE -Wall -Wextra -Werror)
EOF
  # The kit is a root of the toolchain's search, so that find_package looks in it too.
  local prefixes="$(windows_prefix "$name");$kit"
  cmake -S "$build/headers" -B "$build/headers-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DGIMAGE_WINDOWS_PREFIX="$prefixes" -DCMAKE_PREFIX_PATH="$kit" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build/headers-build" >/dev/null
  # A MinGW host brings its own C++ library; this one links it in, as the library does.
  local host_flags=()
  [ "$(windows_flavour "$name")" = mingw ] && host_flags=(-DCMAKE_EXE_LINKER_FLAGS=-static-libstdc++)
  cmake -S examples/host -B "$build/host" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DGIMAGE_WINDOWS_PREFIX="$prefixes" \
    -DCMAKE_PREFIX_PATH="$kit" -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "${host_flags[@]}" >/dev/null
  cmake --build "$build/host" >/dev/null
  WINEPATH="$(winepath -w "$kit/bin")" wine "$build/host/host.exe"
  bash tests/host/check-imports.sh "$(windows_arch "$name")" "$build/host/host.exe" -- "$kit"/bin/*.dll
  # The toolchain of the other width finds the package and refuses it: its DLLs could not
  # be loaded into such a host.
  local other
  other=$(windows_other_width "$name")
  if cmake -S examples/host -B "$build/other-width" -DCMAKE_TOOLCHAIN_FILE="$(windows_toolchain "$other")" \
    -DGIMAGE_WINDOWS_PREFIX="$(windows_prefix "$other");$kit" -DCMAKE_PREFIX_PATH="$kit" \
    >"$build/other-width.log" 2>&1; then
    echo "a host of the $other kit's width took the $name kit's package" >&2
    return 1
  fi
  if ! grep -q 'gimageConfig.cmake, version: .*(\(32\|64\)bit)' "$build/other-width.log"; then
    cat "$build/other-width.log" >&2
    echo "the $other kit's host did not see the $name kit's package for its width" >&2
    return 1
  fi
  echo "$name kit: refused by a host of the $other kit's width"
  windows_kit_contents "$name"
}

# windows_kit_contents KIT: what the kit holds besides the libraries: its readme and
# licences, and for each of the library's DLLs its debug information and a version resource
# with the project's version as file and product version.
windows_kit_contents() {
  local name=$1 kit version file dll checked=0
  kit=$(windows_kit_dir "$name")
  version=$(sed -n 's/^project(gimage VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  for file in README.txt LICENSE licenses/libjpeg/LICENSE.md licenses/libjpeg/README.ijg licenses/libdeflate/COPYING; do
    [ -s "$kit/$file" ] || {
      echo "the $name kit has no $file" >&2
      return 1
    }
  done
  for dll in "$kit"/bin/*gimage*.dll; do
    if [ "$(windows_flavour "$name")" = msvc ]; then
      file=${dll%.dll}.pdb
    else
      file=$kit/debug/$(basename "$dll").debug
    fi
    [ -s "$file" ] || {
      echo "the $name kit has no debug information for $(basename "$dll") ($file)" >&2
      return 1
    }
    # The strings of the resource are UTF-16: without their zero bytes each key runs into
    # its value.
    local text
    text=$(tr -d '\000' <"$dll")
    if ! grep -aq "FileVersion$version" <<<"$text" || ! grep -aq "ProductVersion$version" <<<"$text"; then
      echo "$(basename "$dll") of the $name kit has no version resource of $version" >&2
      return 1
    fi
    checked=$((checked + 1))
  done
  [ "$checked" -eq 3 ] || {
    echo "the $name kit holds $checked of the library's three DLLs" >&2
    return 1
  }
  echo "$name kit: readme, licences, and debug information and version $version for each DLL"
}
