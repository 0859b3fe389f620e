# Cross-compiles for Windows in Microsoft's C++ ABI (name mangling, vtables and exceptions as
# Microsoft's compiler makes them), so that hosts built with that compiler link and load the
# DLLs: for 32-bit Windows with this file, for 64-bit Windows with toolchain-x64.cmake, which
# sets GIMAGE_MSVC_ABI_ARCH to x64 and includes this one. clang 14 compiles in
# i686-pc-windows-msvc or x86_64-pc-windows-msvc mode, lld-link links; the C library and the
# Windows API are Wine's headers over the DLLs that Windows (and Wine) ship: ucrtbase.dll,
# vcruntime140.dll, kernel32.dll. libc++'s headers are used alone,
# without a compiled C++ library. What Microsoft's static run-time library would add to every
# module comes from the run time of this folder (runtime/), built with the import libraries
# into GIMAGE_WINDOWS_PREFIX by the project in this folder:
#
#   cmake -S windows/msvc-abi -B <dir> -DCMAKE_TOOLCHAIN_FILE=windows/msvc-abi/toolchain.cmake \
#         -DCMAKE_INSTALL_PREFIX=<prefix> && cmake --build <dir> --target install
#   cmake -S . -B build-windows-msvc -DCMAKE_TOOLCHAIN_FILE=windows/msvc-abi/toolchain.cmake \
#         -DGIMAGE_WINDOWS_PREFIX=<prefix>
#
# GIMAGE_WINDOWS_PREFIX (a list) is also where libraries built in this mode (libjpeg) are
# found. Programs are run through Wine (ctest, add_test).
set(CMAKE_SYSTEM_NAME Windows)
if(NOT DEFINED GIMAGE_MSVC_ABI_ARCH)
  set(GIMAGE_MSVC_ABI_ARCH x86)
endif()
if(GIMAGE_MSVC_ABI_ARCH STREQUAL "x86")
  set(CMAKE_SYSTEM_PROCESSOR x86)
  set(_gimage_target i686-pc-windows-msvc)
elseif(GIMAGE_MSVC_ABI_ARCH STREQUAL "x64")
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
  set(_gimage_target x86_64-pc-windows-msvc)
else()
  message(FATAL_ERROR "GIMAGE_MSVC_ABI_ARCH is x86 or x64, not ${GIMAGE_MSVC_ABI_ARCH}")
endif()

# Projects ask for this mode by name where it differs: it has no iostreams, so no GoogleTest.
set(GIMAGE_MSVC_ABI ON)

set(GIMAGE_LLVM_DIR /usr/lib/llvm-14/bin)
set(GIMAGE_WINE_INCLUDE_DIR /usr/include/wine/wine)
set(GIMAGE_MSVC_ABI_DIR ${CMAKE_CURRENT_LIST_DIR})

set(CMAKE_C_COMPILER ${GIMAGE_LLVM_DIR}/clang)
set(CMAKE_CXX_COMPILER ${GIMAGE_LLVM_DIR}/clang++)
set(CMAKE_C_COMPILER_TARGET ${_gimage_target})
set(CMAKE_CXX_COMPILER_TARGET ${_gimage_target})
unset(_gimage_target)
set(CMAKE_AR ${GIMAGE_LLVM_DIR}/llvm-ar)
set(CMAKE_RANLIB ${GIMAGE_LLVM_DIR}/llvm-ranlib)
set(CMAKE_RC_COMPILER ${GIMAGE_LLVM_DIR}/llvm-rc)
set(CMAKE_MT ${GIMAGE_LLVM_DIR}/llvm-mt)
set(CMAKE_LINKER ${GIMAGE_LLVM_DIR}/lld-link)
set(CMAKE_ASM_NASM_COMPILER nasm)

# Checks compile and archive, never link: a program links only against the run time that
# the project in this folder builds, and that project itself is checked with this file.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# The compiler in Microsoft's mode: its language extensions and the version whose ABI the
# hosts have (Visual Studio 2019; this also selects thread-safe statics and the thread_local
# model that runtime/ supports). Float arithmetic in SSE registers without contraction, as in
# every build of the library (x86-64 has no other unit).
set(_gimage_flags "-fms-extensions -fms-compatibility -fms-compatibility-version=19.29 -ffp-contract=off")
# Only the headers named here: none of the host's C headers. Wine's headers make WCHAR
# wchar_t, as Microsoft's do (it has 16 bits in this mode), rather than char16_t.
string(APPEND _gimage_flags " -nostdlibinc -DWINE_UNICODE_NATIVE")
# Wine's winnt.h defines these functions inline; clang 14 counts them among its own builtins
# and refuses a definition. Under other names they stay what Wine wrote.
if(GIMAGE_MSVC_ABI_ARCH STREQUAL "x86")
  string(APPEND _gimage_flags " -msse2 -mfpmath=sse")
  set(_gimage_interlocked And64 CompareExchangePointer ExchangeAdd64 ExchangePointer Increment64 Decrement64 Or64 Xor64)
else()
  set(_gimage_interlocked CompareExchange128)
endif()
foreach(_name ${_gimage_interlocked})
  string(APPEND _gimage_flags " -D_Interlocked${_name}=__wine_Interlocked${_name}")
endforeach()
unset(_gimage_interlocked)
set(CMAKE_C_FLAGS_INIT "${_gimage_flags}")
# libc++ from its headers alone: its templates are instantiated in each unit instead of
# being taken from a compiled library (which this mode does not have), and its visibility
# annotations, which would make inline functions dllimport, are left out.
set(CMAKE_CXX_FLAGS_INIT "${_gimage_flags} -fexceptions -fcxx-exceptions -nostdinc++ -D_LIBCPP_DISABLE_EXTERN_TEMPLATE -D_LIBCPP_DISABLE_VISIBILITY_ANNOTATIONS")
unset(_gimage_flags)

# Header search order: libc++ (for C++), then the shims of this folder, which complete
# Wine's C headers for libc++ and for Microsoft's ABI (each file says what it adds), then
# Wine's C library and Windows headers.
set(_gimage_c_includes ${GIMAGE_MSVC_ABI_DIR}/include ${GIMAGE_WINE_INCLUDE_DIR}/msvcrt ${GIMAGE_WINE_INCLUDE_DIR}/windows)
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${_gimage_c_includes})
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES /usr/lib/llvm-14/include/c++/v1 ${_gimage_c_includes})
unset(_gimage_c_includes)

# Linking: no default libraries from the objects (clang names Microsoft's msvcrt.lib and
# oldnames.lib), the entry points of runtime/, and every module linked with that run time
# and the DLLs it imports from: the C++ run time from vcruntime140.dll, the C library from
# the universal C run time, as a module built with Microsoft's compiler and /MD does. That
# compiler names the universal C run time by its API sets (api-ms-win-crt-*.dll), which
# Windows resolves to ucrtbase.dll; these modules import ucrtbase.dll itself, which every
# Windows with the universal C run time has (10 and later, 7 and 8.1 with its update or with
# the Visual C++ redistributable), under one name whose export list MinGW-w64 records and the
# import check reads, and which Wine ships as a file. The compiler's helpers (64-bit division
# on x86, the stack probe) come from runtime/, as from Microsoft's static run-time library,
# never from ntdll.dll. CMake hands the compile flags to the link step too, where the header
# options mean nothing.
set(_gimage_link "-Wno-unused-command-line-argument -Xlinker /nodefaultlib")
foreach(_prefix ${GIMAGE_WINDOWS_PREFIX})
  string(APPEND _gimage_link " -Xlinker /libpath:${_prefix}/lib")
endforeach()
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_gimage_link} -Xlinker /entry:mainCRTStartup")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_gimage_link} -Xlinker /entry:_DllMainCRTStartup")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_gimage_link} -Xlinker /entry:_DllMainCRTStartup")
unset(_gimage_link)
set(CMAKE_C_STANDARD_LIBRARIES "-lmsvcabi_runtime -lvcruntime140 -lucrtbase -lkernel32"
    CACHE STRING "Libraries linked into every C module")
set(CMAKE_CXX_STANDARD_LIBRARIES "${CMAKE_C_STANDARD_LIBRARIES}" CACHE STRING "Libraries linked into every C++ module")

# Libraries and headers only from the prefixes of this mode (there is no system tree),
# programs run through Wine.
set(CMAKE_FIND_ROOT_PATH)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/windows-cross.cmake)
