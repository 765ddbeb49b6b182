# ctest check (cmake -P): a companion links none of the core's I/O-and-exit policy.
#   PROGRAM  the built program
#   LINKED   its libraries, the whole closure (;-list, found when the build was configured)
#   NM       the nm tool
# It fails when the closure holds tweenfab_fileio, tweenfab_textio, tweenfab_structure, tweenfab_frames
# or a tweenfab_os_* target, or when the program's symbols hold the core's fatal report or exit path
# (reportFatal, raiseFatal, raiseIoCondition, orderlyStop, normalEnd, exitProcess), any other function of
# fileio, or its platform layer (fileio::os::).

set(problems)
foreach(library IN LISTS LINKED)
  if(library MATCHES "^tweenfab_(fileio|textio|structure|frames|app|main|os_.*)$")
    list(APPEND problems "links ${library}")
  endif()
endforeach()

execute_process(COMMAND ${NM} -C ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE nm_result)
if(NOT nm_result EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${PROGRAM}")
endif()
# Any function of the core's fileio (its tables of digits, constant data from a header, may be there),
# and the fatal report and exit path by name.
string(REGEX MATCHALL "[^\n]* [TtWw] tweenfab::fileio::[^\n]*" functions "${symbols}")
# The text value's constexpr helpers (fileio/text_value.h, a header of values, which the frame names use)
# are inlined in an optimised build and kept as weak copies in a Debug one: they do no I/O.
list(FILTER functions EXCLUDE REGEX " [Ww] tweenfab::fileio::(blankTextValue|makeTextValue|shownText)\\(")
string(REGEX MATCHALL "[^\n]*(fileio::os::|reportFatal|raiseFatal|raiseIoCondition|orderlyStop|normalEnd|exitProcess)[^\n]*" named "${symbols}")
set(held ${functions} ${named})
list(REMOVE_DUPLICATES held)
foreach(symbol IN LISTS held)
  list(APPEND problems "holds ${symbol}")
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${PROGRAM}:\n  ${text}")
endif()
message(STATUS "${PROGRAM}: links none of the core's I/O-and-exit policy (${LINKED})")
