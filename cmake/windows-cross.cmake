# What the Windows toolchain files share (cmake/mingw.cmake, windows/msvc-abi/toolchain.cmake),
# included after each has put its own roots into CMAKE_FIND_ROOT_PATH.
#
# GIMAGE_WINDOWS_PREFIX (a list) names the prefixes of the libraries built for Windows
# (libjpeg, GoogleTest, a kit); libraries, headers and packages are looked for only below
# the roots, never among the host's own; programs on the host.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GIMAGE_WINDOWS_PREFIX)
list(APPEND CMAKE_FIND_ROOT_PATH ${GIMAGE_WINDOWS_PREFIX})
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
