# Cross-compiles for 32-bit Windows with Debian's MinGW-w64 (see cmake/mingw.cmake):
#
#   cmake -S . -B build-windows-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
#         [-DGIMAGE_WINDOWS_PREFIX=<prefixes of libraries built for Windows>]
set(CMAKE_SYSTEM_PROCESSOR x86)
set(GIMAGE_MINGW_TRIPLET i686-w64-mingw32)
# The SSE unit instead of the x87 stack with its excess precision.
set(GIMAGE_MINGW_FLAGS "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
