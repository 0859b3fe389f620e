# What a Windows kit holds besides the libraries, their headers and the CMake package (see
# the root CMakeLists.txt, which includes this file after the libraries are defined): a
# version resource in every DLL, the DLLs' debug information apart from them (program
# databases in Microsoft's ABI; DWARF files for MinGW, whose tools write no program
# databases), README.txt, and the licences of the library and of everything linked into the
# DLLs or shipped beside them.

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(GIMAGE_KIT_WIDTH 64-bit)
else()
  set(GIMAGE_KIT_WIDTH 32-bit)
endif()
set(GIMAGE_KIT_TARGETS gimage gimage_support gimage_platform)
set(gimage_description_gimage "gimage image library")
set(gimage_description_gimage_support "gimage support library")
set(gimage_description_gimage_platform "gimage platform library")

# ---- version resources ----
foreach(target ${GIMAGE_KIT_TARGETS})
  set(GIMAGE_RC_DESCRIPTION ${gimage_description_${target}})
  set(GIMAGE_RC_NAME ${target})
  set(GIMAGE_RC_FILE ${CMAKE_SHARED_LIBRARY_PREFIX}${target}${CMAKE_SHARED_LIBRARY_SUFFIX})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/kit/version.rc.in ${PROJECT_BINARY_DIR}/version/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${PROJECT_BINARY_DIR}/version/${target}.rc)
endforeach()

# ---- debug information ----
set(dlls)
foreach(target ${GIMAGE_KIT_TARGETS})
  list(APPEND dlls ${CMAKE_SHARED_LIBRARY_PREFIX}${target}${CMAKE_SHARED_LIBRARY_SUFFIX})
endforeach()
if(GIMAGE_MSVC_ABI)
  foreach(target ${GIMAGE_KIT_TARGETS})
    install(FILES $<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.pdb DESTINATION ${CMAKE_INSTALL_BINDIR})
  endforeach()
  set(GIMAGE_KIT_DEBUG "  bin\\*.pdb  the DLLs' program databases")
else()
  # The debug information goes to debug/NAME.debug, and the installed DLL keeps only a link
  # to it, which debuggers follow.
  foreach(dll ${dlls})
    install(CODE "
      set(dll \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${dll}\")
      set(debug \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/debug/${dll}.debug\")
      file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/debug\")
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug \"\${dll}\" \"\${debug}\" COMMAND_ERROR_IS_FATAL ANY)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --strip-debug \"--add-gnu-debuglink=\${debug}\" \"\${dll}\"
                      COMMAND_ERROR_IS_FATAL ANY)")
  endforeach()
  set(GIMAGE_KIT_DEBUG "  debug\\     the DLLs' debug information (DWARF, for gdb)")
endif()

# ---- licences ----
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
# Every library built for Windows that the DLLs link puts its licence files into its
# prefix's share/licenses/<library>/ (scripts/build-windows-library.sh).
foreach(prefix ${GIMAGE_WINDOWS_PREFIX})
  if(IS_DIRECTORY ${prefix}/share/licenses)
    install(DIRECTORY ${prefix}/share/licenses/ DESTINATION licenses)
  endif()
endforeach()
if(MINGW)
  # The run-time DLLs shipped in bin/: GCC's unwinder and MinGW-w64's thread library, with
  # the notices of the Debian packages they come from.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(gcc_runtime_package gcc-mingw-w64-x86-64-posix-runtime)
  else()
    set(gcc_runtime_package gcc-mingw-w64-i686-posix-runtime)
  endif()
  foreach(notice "libgcc:/usr/share/doc/${gcc_runtime_package}/copyright"
                 "winpthreads:/usr/share/doc/mingw-w64-common/copyright")
    string(REPLACE ":" ";" notice "${notice}")
    list(GET notice 0 name)
    list(GET notice 1 file)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "The licence of ${name}, which the kit ships, is not at ${file}")
    endif()
    install(FILES ${file} DESTINATION licenses/${name})
  endforeach()
endif()

# ---- README.txt ----
string(JOIN ", " GIMAGE_KIT_DLLS ${dlls})
set(GIMAGE_KIT_RUNTIME_DLLS "")
foreach(dll ${GIMAGE_MINGW_RUNTIME_DLLS})
  get_filename_component(name ${dll} NAME)
  string(APPEND GIMAGE_KIT_RUNTIME_DLLS ", ${name}")
endforeach()
if(GIMAGE_MSVC_ABI)
  set(GIMAGE_KIT_COMPILER "Microsoft's compiler (Visual Studio 2015 and later) or clang-cl")
  set(GIMAGE_KIT_HOSTS "${GIMAGE_KIT_WIDTH} Windows hosts built with Microsoft's compiler")
  set(GIMAGE_KIT_LIBRARIES "gimage.lib, gimage_support.lib, gimage_platform.lib")
  set(GIMAGE_KIT_COMMAND_LINE "
    cl /EHsc /I include host.cpp lib\\gimage.lib lib\\gimage_support.lib lib\\gimage_platform.lib
")
  set(GIMAGE_KIT_RUNTIME
      "The DLLs are built as with /MD: they import the C++ run time from vcruntime140.dll and the
C library from the universal C run time (ucrtbase.dll), besides kernel32.dll, user32.dll and
gdi32.dll, and nothing else. A host machine needs Windows 10 or later, or Windows 7 or 8.1
with the universal C run-time update (KB2999226), and the ${GIMAGE_KIT_WIDTH} Visual C++
2015-2022 redistributable, which programs built with Microsoft's compiler ship anyway. A
debug build of the host, which has a C run time of its own, may use the kit: images and
errors cross the boundary as described below.")
else()
  set(GIMAGE_KIT_COMPILER "MinGW-w64 GCC (posix threads, ${CMAKE_SYSTEM_PROCESSOR})")
  set(GIMAGE_KIT_HOSTS "${GIMAGE_KIT_WIDTH} Windows hosts built with MinGW-w64 GCC")
  set(GIMAGE_KIT_LIBRARIES "libgimage.dll.a, libgimage_support.dll.a, libgimage_platform.dll.a")
  set(GIMAGE_KIT_COMMAND_LINE "
    g++ -std=c++17 -Iinclude host.cpp -Llib -lgimage -lgimage_support -lgimage_platform -shared-libgcc
")
  get_filename_component(unwinder ${GIMAGE_MINGW_UNWINDER_DLL} NAME)
  set(GIMAGE_KIT_RUNTIME
      "The DLLs import msvcrt.dll, kernel32.dll, user32.dll and gdi32.dll, which every Windows has,
and ${unwinder} and libwinpthread-1.dll, which are in bin\\ and ship beside them. A host
links with -shared-libgcc (the CMake package adds it): the library's errors can only be
caught by a program that shares its unwinder DLL.")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/kit/README.txt.in ${PROJECT_BINARY_DIR}/README.txt @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
