# Checks that the sampler's units compiled for an instruction set beyond the baseline
# (src/image/sampler/kernels_*.cpp but the portable one) define no code that another unit
# could link to: an inline function or template instantiation that such a unit emitted with
# external linkage would be a copy of code that other units emit too, built for that
# instruction set, and the linker keeps one of the copies, which might then run on a
# processor without it (src/image/sampler/kernels.h). Their tables of kernels, and constants,
# are data.
#
# cmake -DNM=<nm> -DOBJECTS=<objects joined with |> -P vector_units.cmake
string(REPLACE "|" ";" objects "${OBJECTS}")
set(checked 0)
foreach(object ${objects})
  get_filename_component(name ${object} NAME)
  if(NOT name MATCHES "^kernels_(sse2|avx2)\\.")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  execute_process(COMMAND ${NM} -g --defined-only ${object} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} could not read ${object}")
  endif()
  # Lines of an address, a type letter and a name; T, W and i are code.
  string(REGEX MATCHALL "[^\n]* [TWi] [^\n]*" code "${symbols}")
  if(code)
    string(REPLACE ";" "\n" code "${code}")
    message(FATAL_ERROR "${name} defines code that other units may share:\n${code}")
  endif()
endforeach()
if(NOT checked EQUAL 2)
  message(FATAL_ERROR "found ${checked} of the two units compiled for SSE2 and AVX2")
endif()
