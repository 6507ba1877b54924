# Compares the functions that LIBRARY exports with the native methods that HEADER
# (written by javac -h from the Java class) declares: they must be the same set.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(exported "")
foreach(line IN LISTS lines)
  # "address type name": keep code and data, skip the version nodes (type A).
  if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) ([^ ]+)$" AND NOT CMAKE_MATCH_1 STREQUAL "A")
    list(APPEND exported "${CMAKE_MATCH_2}")
  endif()
endforeach()
list(SORT exported)

file(READ ${HEADER} header)
string(REGEX MATCHALL "Java_NativeAudio_[A-Za-z0-9_]+" declared "${header}")
list(REMOVE_DUPLICATES declared)
list(SORT declared)

list(LENGTH declared count)
if(NOT exported STREQUAL declared)
  message(FATAL_ERROR "exported:\n  ${exported}\ndeclared by the Java class (${count}):\n  ${declared}")
endif()
message(STATUS "${count} native methods exported, nothing else")
