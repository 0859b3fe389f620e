# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (see cmake/mingw.cmake):
#
#   cmake -S . -B build-windows-mingw-x64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake \
#         [-DGIMAGE_WINDOWS_PREFIX=<prefixes of libraries built for Windows>]
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(GIMAGE_MINGW_TRIPLET x86_64-w64-mingw32)
set(GIMAGE_MINGW_FLAGS "")
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
