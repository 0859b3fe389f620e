# Runs the crashing program through Wine and requires that the run fails: under Wine a
# crashed program ends with status 0 while the prefix has a crash debugger configured, which
# would let every crash in a test pass unseen. The program's first line shows that it ran.
#
#   cmake -DWINE=... -DPROGRAM=... -P crash-fails.cmake
execute_process(COMMAND ${WINE} ${PROGRAM} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors
                TIMEOUT 120)
message("status: ${status}\noutput: ${output}")
if(NOT output MATCHES "about to crash")
  message(FATAL_ERROR "the program did not run: ${errors}")
endif()
if(output MATCHES "still running")
  message(FATAL_ERROR "the program did not crash")
endif()
if(status STREQUAL "0")
  message(FATAL_ERROR "a crashed program ended with status 0: Wine's crash debugger is on")
endif()
