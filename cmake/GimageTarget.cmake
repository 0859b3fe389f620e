# Settings shared by the three libraries.
function(gimage_library target)
  set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
  target_compile_options(${target} PRIVATE ${GIMAGE_WARNINGS})
  # The three libraries are installed side by side and find each other there.
  if(NOT WIN32 AND NOT APPLE)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
endfunction()

# The support and platform libraries: a shared library of the given sources, known in the
# installed package by its export name, compiled with its own build macro (which makes its
# export macro mean export) and with its public headers in include/ beside its sources.
function(gimage_shared_library target exportName buildMacro)
  add_library(${target} SHARED ${ARGN})
  gimage_library(${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${exportName})
  target_compile_definitions(${target} PRIVATE ${buildMacro})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${GIMAGE_INCLUDE_DESTINATION}>)
  add_library(gimage::${exportName} ALIAS ${target})
endfunction()
