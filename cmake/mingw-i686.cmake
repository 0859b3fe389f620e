# Cross-compiles for 32-bit Windows with Debian's MinGW-w64 (the posix thread flavour, which
# GoogleTest needs) and runs the programs it makes through Wine.
#
#   cmake -S . -B build-windows-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
#         [-DGIMAGE_WINDOWS_PREFIX=<prefixes of libraries built for Windows>]
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(GIMAGE_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${GIMAGE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GIMAGE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${GIMAGE_MINGW_TRIPLET}-windres)

# Float arithmetic in SSE registers without contraction, as in every build of the library;
# here, so that libjpeg, which is built with this file but not with the project's own flags,
# gets them too.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -ffp-contract=off")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -ffp-contract=off")

# Libraries are looked for only in the MinGW tree and in the prefixes of the libraries built
# for Windows.
set(CMAKE_FIND_ROOT_PATH /usr/${GIMAGE_MINGW_TRIPLET})
include(${CMAKE_CURRENT_LIST_DIR}/windows-cross.cmake)
