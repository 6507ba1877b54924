# Reads the export table of a Windows DLL (objdump -p) and compares it with the
# native methods and their argument bytes. cmake -DOBJDUMP=... -DLIBRARY=... -DBITS=32|64 -P
# 64-bit: exactly Java_NativeAudio_<Method>, and JNI_OnLoad (binds the package's natives).
# 32-bit: exactly _Java_NativeAudio_<Method>@<N> and Java_NativeAudio_<Method>, and
# _JNI_OnLoad@8 and JNI_OnLoad.
cmake_minimum_required(VERSION 3.20)
set(methods
  GetVersion 8  NewJavaClass16k 8  DeleteJavaClass16k 8  RecordFile 12  RecordBuffer 8
  PlayFile 12  PlayBuffer 8  Pause 8  Stop 8  GetBuffer 12  ResetBuffer 8  SetBuffer 20
  FunIsStopPlaying 12  FunGetTimePlaying 12  FunIsStopRecording 12  FunGetTimeRecording 12
  FunGetError 12  FunGetMaxSample 8  FunGetIsBuffering 8)

if(NOT EXISTS "${LIBRARY}")
  message(FATAL_ERROR "${LIBRARY} not found (scripts/build-windows.sh builds it)")
endif()
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p failed on ${LIBRARY}")
endif()

# The name table lists one "[ ordinal] name" line per exported name.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" table "${dump}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" rows "${table}")
set(exported "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${row}")
  list(APPEND exported "${name}")
endforeach()
list(SORT exported)

set(expected JNI_OnLoad)
if(BITS EQUAL 32)
  list(APPEND expected _JNI_OnLoad@8)
endif()
list(LENGTH methods length)
math(EXPR last "${length} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET methods ${i} method)
  list(GET methods ${j} bytes)
  list(APPEND expected "Java_NativeAudio_${method}")
  if(BITS EQUAL 32)
    list(APPEND expected "_Java_NativeAudio_${method}@${bytes}")
  endif()
endforeach()
list(SORT expected)

if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "${LIBRARY} exports:\n  ${exported}\nexpected:\n  ${expected}")
endif()
list(LENGTH exported count)
message(STATUS "${LIBRARY}: ${count} names exported, as expected")
