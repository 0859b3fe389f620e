# Cross-compiles for 64-bit Windows in Microsoft's C++ ABI: toolchain.cmake for x86_64.
set(GIMAGE_MSVC_ABI_ARCH x64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake)
