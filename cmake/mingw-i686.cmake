# Cross-compiles for 32-bit Windows with Debian's MinGW-w64 (the posix thread flavour, which
# GoogleTest needs) and runs the programs it makes through Wine.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
#         [-DGIMAGE_WINDOWS_PREFIX=<prefix of libraries built for Windows>]
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(GIMAGE_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${GIMAGE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GIMAGE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${GIMAGE_MINGW_TRIPLET}-windres)

# Libraries are looked for only in the MinGW tree and in the prefix of the libraries built
# for Windows (libjpeg, GoogleTest), never among the host's own; programs on the host.
set(CMAKE_FIND_ROOT_PATH /usr/${GIMAGE_MINGW_TRIPLET})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GIMAGE_WINDOWS_PREFIX)
if(GIMAGE_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${GIMAGE_WINDOWS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest, and every add_test command, run the Windows programs through Wine.
find_program(GIMAGE_WINE wine)
if(NOT GIMAGE_WINE)
  set(GIMAGE_WINE wine)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${GIMAGE_WINE})
