# Builds a C program with the C compiler alone against the static codec library and runs it:
# no C++ runtime and no library beyond the C library. Also checks that the library defines
# no global name but the API's.
# cmake -DCC=cc -DSOURCE=prog.c -DINCLUDE=dir -DLIBRARY=libspeechcodec.a -DNM=nm -DWORK=dir -P CheckStaticLinkWithC.cmake
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CC} -std=c99 -pedantic-errors -Werror -I${INCLUDE} ${SOURCE} ${LIBRARY} -o ${WORK}/program
                RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${CC} ${SOURCE} ${LIBRARY} failed:\n${errors}")
endif()
execute_process(COMMAND ${WORK}/program RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the program linked by ${CC} failed:\n${output}")
endif()

execute_process(COMMAND ${NM} -g --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(foreign "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$" AND NOT CMAKE_MATCH_1 MATCHES "^speechcodec_[a-z_]+$")
    list(APPEND foreign ${CMAKE_MATCH_1})
  endif()
endforeach()
if(NOT result EQUAL 0 OR foreign)
  list(LENGTH foreign count)
  message(FATAL_ERROR "${LIBRARY} defines ${count} global names besides the API's: ${foreign}")
endif()
message(STATUS "${CC} alone links ${LIBRARY}, which defines only the API's names")
