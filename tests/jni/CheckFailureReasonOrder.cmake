# Compares the enumerators of jni/FailureReason.h (FailureReason, in CamelCase) with the
# constants of SpeechException.Reason (in UPPER_SNAKE_CASE): same names, same order.
file(READ ${HEADER} header)
file(READ ${JAVA} java)

string(REGEX MATCH "enum class FailureReason[^{]*{([^}]*)}" _ "${header}")
string(REGEX MATCHALL "[A-Z][A-Za-z]*" native_names "${CMAKE_MATCH_1}")

string(REGEX MATCH "public enum Reason {(.*)" _ "${java}")
set(body "${CMAKE_MATCH_1}")
# Comments between the constants are dropped; the constants end at the enum's closing brace.
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" body "${body}")
string(REGEX REPLACE "//[^\n]*" "" body "${body}")
string(FIND "${body}" "}" end)
string(SUBSTRING "${body}" 0 ${end} body)
string(REGEX MATCHALL "[A-Z][A-Z_]*" java_names "${body}")

set(converted "")
foreach(name IN LISTS java_names)
  string(TOLOWER "${name}" lower)
  string(REPLACE "_" ";" words "${lower}")
  set(camel "")
  foreach(word IN LISTS words)
    string(SUBSTRING "${word}" 0 1 first)
    string(SUBSTRING "${word}" 1 -1 rest)
    string(TOUPPER "${first}" first)
    string(APPEND camel "${first}${rest}")
  endforeach()
  list(APPEND converted "${camel}")
endforeach()

if(NOT native_names STREQUAL converted)
  message(FATAL_ERROR "FailureReason and SpeechException.Reason differ:\n  C++:  ${native_names}\n  Java: ${converted}")
endif()
list(LENGTH native_names count)
if(count LESS 20)
  message(FATAL_ERROR "only ${count} reasons found: the files' layout changed")
endif()
