# The public API of the package nativeaudio and the class NativeAudio as javap prints it
# from the jar: every public class, interface and enum with its public and protected
# members and the values of its constants, sorted by class, under lines naming the version.
# MODE=check compares it with RECORD and fails on any difference; MODE=update writes RECORD.
# cmake -DJAR=... -DJAR_TOOL=... -DJAVAP=... -DRECORD=... -DVERSION=... -DMODE=check|update -P ApiSignatures.cmake
foreach(variable JAR JAR_TOOL JAVAP RECORD VERSION MODE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "ApiSignatures.cmake needs -D${variable}=...")
  endif()
endforeach()

execute_process(COMMAND ${JAR_TOOL} tf ${JAR} OUTPUT_VARIABLE _entries RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "cannot list ${JAR}")
endif()
# The package's own classes, nested ones included (nativeaudio.internal is not exported),
# and the class NativeAudio of the unnamed package.
string(REGEX MATCHALL "nativeaudio/[A-Za-z0-9_$]+\\.class" _classes "${_entries}")
list(SORT _classes)
if(_entries MATCHES "(^|\n)NativeAudio\\.class")
  list(APPEND _classes NativeAudio.class)
endif()

set(_api "# The public API of nativeaudio ${VERSION}, as javap -public -constants prints it from the jar.\n")
string(APPEND _api "# A change here is a change of the API: record it in CHANGELOG.md and version it\n")
string(APPEND _api "# (semantic versioning), then regenerate: cmake --build build --target nativeaudio_api_update\n")
set(_names "")
foreach(_class IN LISTS _classes)
  string(REGEX REPLACE "\\.class$" "" _name "${_class}")
  string(REPLACE "/" "." _name "${_name}")
  list(APPEND _names ${_name})
endforeach()
# One javap for all, which prints each class after a line naming its source file.
execute_process(COMMAND ${JAVAP} -public -constants -cp ${JAR} ${_names}
  OUTPUT_VARIABLE _printed RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "javap cannot read the classes of ${JAR}")
endif()
# Each class a list element of its own: the semicolons of the members are escaped
# first, so that only the markers put in place of the source lines split the list.
string(REPLACE ";" "\\;" _printed "${_printed}")
string(REGEX REPLACE "(^|\n)Compiled from [^\n]*\n" ";" _printed "${_printed}")
foreach(_one IN LISTS _printed)
  # A class that is not public prints no public line.
  if(_one MATCHES "^public ")
    string(STRIP "${_one}" _one)
    string(APPEND _api "\n${_one}\n")
  endif()
endforeach()

if(MODE STREQUAL "update")
  file(WRITE ${RECORD} "${_api}")
  message(STATUS "Wrote the public API of nativeaudio ${VERSION} to ${RECORD}")
  return()
endif()

file(READ ${RECORD} _recorded)
if(NOT _recorded STREQUAL _api)
  get_filename_component(_dir ${RECORD} DIRECTORY)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/nativeaudio.api.built "${_api}")
  execute_process(COMMAND diff -u ${RECORD} ${CMAKE_CURRENT_BINARY_DIR}/nativeaudio.api.built)
  message(FATAL_ERROR "The public API of the jar (version ${VERSION}) differs from its record ${RECORD} (diff above). "
    "When the change is meant, record it in CHANGELOG.md, set the version it needs (semantic versioning: "
    "a removal or changed signature takes a new major version, an addition a new minor one) in the top "
    "CMakeLists.txt, and regenerate the record: cmake --build build --target nativeaudio_api_update")
endif()
message(STATUS "The public API matches ${RECORD}")
