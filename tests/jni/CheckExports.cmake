# Compares the functions that LIBRARY exports with the native methods that HEADER
# (written by javac -h from the Java class) declares, plus JNI_OnLoad, which binds the
# native methods of the Java package: they must be the same set.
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
list(LENGTH declared count)
list(APPEND declared JNI_OnLoad)
list(SORT declared)

if(NOT exported STREQUAL declared)
  message(FATAL_ERROR "exported:\n  ${exported}\ndeclared by the Java class (${count}):\n  ${declared}")
endif()
message(STATUS "${count} native methods and JNI_OnLoad exported, nothing else")
