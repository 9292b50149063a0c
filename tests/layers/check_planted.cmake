# Runs the layer check on the planted tree and passes when it refuses exactly what was planted:
# every line of EXPECTED appears in its output, and it counts as many refusals as there are
# lines. Run as: cmake -DCHECK=check_layers.cmake -DROOT=<planted tree> -DEXPECTED=<file> -P ...
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${ROOT} -P ${CHECK}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(APPEND out "${err}")
# Messages are wrapped at blanks: compare with every run of blanks as one space.
string(REGEX REPLACE "[ \t\n]+" " " flat "${out}")
if(rc EQUAL 0)
    message(FATAL_ERROR "the layer check accepted the planted tree:\n${out}")
endif()
file(STRINGS ${EXPECTED} expected)
set(missing 0)
foreach(line IN LISTS expected)
    string(FIND "${flat}" "${line}" at)
    if(at LESS 0)
        message(SEND_ERROR "not refused: ${line}")
        math(EXPR missing "${missing} + 1")
    endif()
endforeach()
list(LENGTH expected count)
string(FIND "${flat}" " ${count} include(s) against the layers" at)
if(missing GREATER 0 OR at LESS 0)
    message(FATAL_ERROR "expected ${count} refusals, the check said:\n${out}")
endif()
message(STATUS "the ${count} planted includes are refused")
