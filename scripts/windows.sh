# The two Windows flavours of the library, built, packed as kits and run under Wine. Sourced
# by build.sh --windows and scripts/test-windows.sh, after scripts/deps.sh.
#
#   mingw  MinGW-w64 (GCC's C++ ABI), toolchain cmake/mingw-i686.cmake, build-windows-mingw/
#   msvc   Microsoft's C++ ABI (clang + lld-link), toolchain windows/msvc-abi/toolchain.cmake,
#          build-windows-msvc/
#
# Each flavour keeps what it builds for Windows once (its run time, libjpeg, GoogleTest) in
# <build>/deps/prefix, and its kit goes to dist/windows-<flavour>/. The source of libjpeg is
# fetched once for both, into build-windows-libjpeg/.

GIMAGE_WINDOWS_FLAVOURS=(mingw msvc)

windows_toolchain() {
  case $1 in
    mingw) echo "$PWD/cmake/mingw-i686.cmake" ;;
    msvc) echo "$PWD/windows/msvc-abi/toolchain.cmake" ;;
    *) echo "unknown Windows flavour $1 (one of: ${GIMAGE_WINDOWS_FLAVOURS[*]})" >&2 && return 1 ;;
  esac
}

# windows_flavours [FLAVOUR...]: sets the array flavours to the flavours named, or to all of
# them, and installs what building and testing them needs.
windows_flavours() {
  flavours=("$@")
  [ ${#flavours[@]} -gt 0 ] || flavours=("${GIMAGE_WINDOWS_FLAVOURS[@]}")
  local flavour
  for flavour in "${flavours[@]}"; do
    windows_toolchain "$flavour" >/dev/null
  done
  ensure_architecture i386
  ensure_packages "${GIMAGE_WINDOWS_PACKAGES[@]}"
}

windows_build_dir() { echo "$PWD/build-windows-$1"; }
windows_prefix() { echo "$(windows_build_dir "$1")/deps/prefix"; }
windows_kit_dir() { echo "$PWD/dist/windows-$1"; }

# windows_dependencies FLAVOUR ON|OFF: the libraries the flavour's build links (with or
# without its tests), built once.
windows_dependencies() {
  local flavour=$1 tests=$2 toolchain prefix deps
  toolchain=$(windows_toolchain "$flavour")
  prefix=$(windows_prefix "$flavour")
  deps=$(windows_build_dir "$flavour")/deps
  if [ "$flavour" = msvc ]; then
    # The run time of every module and the import libraries of the system DLLs.
    # Built again whenever one of its sources changes.
    local stamp="$prefix/.runtime-$(cat windows/msvc-abi/CMakeLists.txt windows/msvc-abi/{runtime,include,tests}/* \
      windows/msvc-abi/toolchain.cmake windows/msvc-abi/import-library.sh cmake/windows-cross.cmake |
      sha1sum | cut -c1-12)"
    if [ ! -f "$stamp" ]; then
      echo "Run time for Microsoft's ABI: building into $prefix"
      # libjpeg is compiled against the shims of this run time too.
      rm -rf "$deps/runtime" "$prefix"/.runtime-* "$prefix"/.libjpeg-*
      mkdir -p "$deps"
      cmake -S windows/msvc-abi -B "$deps/runtime" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" >"$deps/runtime.log"
      cmake --build "$deps/runtime" -j"$(nproc)" >>"$deps/runtime.log"
      cmake --install "$deps/runtime" >>"$deps/runtime.log"
      touch "$stamp"
    fi
  fi
  # One source of libjpeg for every flavour; each builds and stamps its own into its prefix.
  scripts/build-libjpeg-windows.sh "$toolchain" "$prefix" "$PWD/build-windows-libjpeg"
  if [ "$flavour" = mingw ] && [ "$tests" = ON ]; then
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

# windows_build FLAVOUR ON|OFF: configures and builds the flavour's tree (Release, warnings as
# errors), with or without the tests and the tool.
windows_build() {
  local flavour=$1 tests=$2 build
  build=$(windows_build_dir "$flavour")
  echo "== Windows build ($flavour)"
  windows_dependencies "$flavour" "$tests"
  mkdir -p "$build"
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$(windows_toolchain "$flavour")" \
    -DGIMAGE_WINDOWS_PREFIX="$(windows_prefix "$flavour")" -DCMAKE_BUILD_TYPE=Release -DGIMAGE_WERROR=ON \
    -DGIMAGE_BUILD_BENCH=OFF -DGIMAGE_BUILD_FUZZ=OFF -DGIMAGE_BUILD_TESTS="$tests" -DGIMAGE_BUILD_TOOLS="$tests" \
    >"$build/configure.log" || {
    cat "$build/configure.log" >&2
    return 1
  }
  cmake --build "$build" -j"$(nproc)"
}

# windows_kit FLAVOUR: installs the flavour's build as its kit, replacing the previous one.
windows_kit() {
  local kit
  kit=$(windows_kit_dir "$1")
  rm -rf "$kit"
  cmake --install "$(windows_build_dir "$1")" --prefix "$kit" >/dev/null
  echo "kit: $kit"
}

# wine_start DIR: a headless Wine with its prefix in DIR and a persistent, warmed server,
# which wine_stop ends. Without a display no window (a message box, a crash dialog) can wait
# for a click; fixme-all keeps the errors that name a missing DLL; the Mono and Gecko
# installers that a new prefix would offer are switched off. Wine's crash debugger is
# switched off, so that a crashed program ends with a failure status.
wine_start() {
  unset DISPLAY WAYLAND_DISPLAY
  export WINEARCH=win32 WINEPREFIX="$1" WINEDEBUG=fixme-all WINEDLLOVERRIDES="mscoree,mshtml="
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
  # start and the process ends with the exception code.
  local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
  wine reg add "$key" /v Debugger /t REG_SZ /d '' /f >/dev/null &&
    wine reg add "$key" /v Auto /t REG_SZ /d 1 /f >/dev/null
}

wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
}

# windows_host_check FLAVOUR: builds examples/host against the flavour's kit alone (found by
# find_package), runs it under Wine with nothing but the kit's bin/ on its DLL path, checks
# that every name it imports from the kit's DLLs is exported, and compiles each header of
# the kit on its own.
windows_host_check() {
  local flavour=$1 kit build toolchain
  kit=$(windows_kit_dir "$flavour")
  build=$(windows_build_dir "$flavour")/kit-check
  toolchain=$(windows_toolchain "$flavour")
  echo "== Host built against the $flavour kit"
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
  local prefixes="$(windows_prefix "$flavour");$kit"
  cmake -S "$build/headers" -B "$build/headers-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DGIMAGE_WINDOWS_PREFIX="$prefixes" -DCMAKE_PREFIX_PATH="$kit" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build/headers-build" >/dev/null
  # A MinGW host brings its own C++ library; this one links it in, as the library does.
  local host_flags=()
  [ "$flavour" = mingw ] && host_flags=(-DCMAKE_EXE_LINKER_FLAGS=-static-libstdc++)
  cmake -S examples/host -B "$build/host" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DGIMAGE_WINDOWS_PREFIX="$prefixes" \
    -DCMAKE_PREFIX_PATH="$kit" -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "${host_flags[@]}" >/dev/null
  cmake --build "$build/host" >/dev/null
  WINEPATH="$(winepath -w "$kit/bin")" wine "$build/host/host.exe"
  bash tests/host/check-imports.sh "$build/host/host.exe" -- "$kit"/bin/*.dll
}
