# What the MinGW-w64 toolchain files share (cmake/mingw-i686.cmake, cmake/mingw-x86_64.cmake),
# included after each has set GIMAGE_MINGW_TRIPLET, CMAKE_SYSTEM_PROCESSOR and its float flags
# (GIMAGE_MINGW_FLAGS). Debian's MinGW-w64 of the posix thread flavour, which GoogleTest needs;
# the programs it makes run through Wine.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${GIMAGE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GIMAGE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${GIMAGE_MINGW_TRIPLET}-windres)

# Float arithmetic without contraction (in SSE registers on x86 too), as in every build of
# the library; here, so that libjpeg, which is built with this file but not with the
# project's own flags, gets them too.
set(CMAKE_C_FLAGS_INIT "${GIMAGE_MINGW_FLAGS} -ffp-contract=off")
set(CMAKE_CXX_FLAGS_INIT "${GIMAGE_MINGW_FLAGS} -ffp-contract=off")

# Libraries are looked for only in the MinGW tree and in the prefixes of the libraries built
# for Windows.
set(CMAKE_FIND_ROOT_PATH /usr/${GIMAGE_MINGW_TRIPLET})
include(${CMAKE_CURRENT_LIST_DIR}/windows-cross.cmake)
