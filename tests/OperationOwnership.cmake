# Fails when code outside the operation object names one of its events or
# writes one of its flags: every hand-over between the threads of an
# operation goes through the transitions of queues/Operation.h.
#   cmake -DSOURCE_DIR=<project> -P tests/OperationOwnership.cmake
cmake_minimum_required(VERSION 3.20)
set(events "recordStopEvent|recordDoneEvent|recordFileReadyEvent|playStopEvent|playDoneEvent|playStartEvent|fileStopEvent|fileDoneEvent|playRoomEvent")
set(flags "recording|playing|fileBusy|failed|startPending|fileOperation|abandoned")
set(pattern "(^|[^A-Za-z0-9_])((${events})([^A-Za-z0-9_]|$)|(${flags})\\.(store|load|exchange)[ \t]*\\()")
# The operation itself, and the tests' one view of its signals.
set(owners queues/Operation.h queues/Operation.cpp tests/control/support/ControllerTestView.h)

set(violations "")
foreach(folder jni control devices queues codec platform tests)
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
    if(name IN_LIST owners)
      continue()
    endif()
    file(STRINGS ${source} lines REGEX "${pattern}")
    foreach(line IN LISTS lines)
      string(STRIP "${line}" line)
      if(NOT line MATCHES "^//")
        string(APPEND violations "  ${name}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(violations)
  message(FATAL_ERROR "The operation's events and flags touched outside queues/Operation:\n${violations}")
endif()
