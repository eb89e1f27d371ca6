# Runs `lucen-content build` for the sample database. When an earlier build left its lucen.ini,
# its keys are reused, so settings copied from it stay valid after a rebuild.
foreach(var TOOL SOURCES OUTPUT_DIR WEBSITE CONTACT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "build-sample.cmake: -D${var}=... is required")
    endif()
endforeach()

set(args build "${SOURCES}" -o "${OUTPUT_DIR}" --force --website "${WEBSITE}" --contact "${CONTACT}")
if(EXISTS "${OUTPUT_DIR}/lucen.ini")
    list(APPEND args --keys "${OUTPUT_DIR}/lucen.ini")
endif()

execute_process(COMMAND ${EMULATOR} "${TOOL}" ${args} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "lucen-content build failed (${status})")
endif()
