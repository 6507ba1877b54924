# Runs tests/FolderLayering.cmake on small trees: a clean one must pass, and each
# kind of forbidden include must be caught and named.
#   cmake -DCHECKER=<FolderLayering.cmake> -DWORK_DIR=<scratch folder> -P tests/FolderLayeringCheck.cmake
cmake_minimum_required(VERSION 3.20)

# Each case: a name, the file that includes, and the include line.
set(cases
  "above|devices/Engine.cpp|#include \"control/AudioController.h\""
  "above_angled|queues/Queue.cpp|#include <devices/WaveRecorder.h>"
  "backend_private|devices/Engine.cpp|#include \"platform/pulse/PulseStream.h\""
  "other_backend|platform/winmm/Sound.cpp|#include \"platform/pulse/PulseStream.h\""
  "backend_from_front|platform/WaveDevice.cpp|#include \"platform/pulse/PulseCapture.h\""
  "dot_dot|devices/Engine.cpp|#include \"../control/AudioController.h\""
  "dot_dot_inside|platform/pulse/PulseSound.cpp|#include \"platform/pulse/../WaveDevice.h\""
  "jitter_above|jitter/Buffer.cpp|#include \"queues/Queue.h\""
  "codec_to_jitter|codec/Codec.cpp|#include \"jitter/Buffer.h\""
)

# Includes every tree holds, all allowed.
function(write_clean_tree root)
  file(REMOVE_RECURSE ${root})
  file(WRITE ${root}/codec/Codec.h "#pragma once\n#include <cstdint>\n")
  file(WRITE ${root}/platform/WaveDevice.h "#pragma once\n#include \"platform/Event.h\"\n")
  file(WRITE ${root}/platform/pulse/PulseStream.h "#pragma once\n#include <pulse/pulseaudio.h>\n#include \"platform/WaveDevice.h\"\n")
  file(WRITE ${root}/platform/pulse/PulseSound.cpp "#include \"platform/pulse/PulseStream.h\"\n")
  file(WRITE ${root}/platform/winmm/WinMmSound.cpp "#include <sys/types.h>\n#include \"platform/win32/WideText.h\"\n")
  file(WRITE ${root}/queues/Queue.h "#pragma once\n#include \"codec/Codec.h\"\n#include \"platform/WaveDevice.h\"\n")
  file(WRITE ${root}/devices/Engine.h "#pragma once\n#include \"queues/Queue.h\"\n")
  file(WRITE ${root}/control/AudioController.h "#pragma once\n#include \"devices/Engine.h\"\n")
  file(WRITE ${root}/jni/Methods.cpp "#include \"control/AudioController.h\"\n")
  file(WRITE ${root}/jitter/Buffer.h "#pragma once\n#include \"codec/Codec.h\"\n")
  file(WRITE ${root}/capi/Api.cpp "#include \"jitter/Buffer.h\"\n#include \"codec/Codec.h\"\n")
endfunction()

function(run_checker root result_var output_var)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${root} -P ${CHECKER}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result_var} ${result} PARENT_SCOPE)
  set(${output_var} "${out}${err}" PARENT_SCOPE)
endfunction()

set(failures "")
set(root ${WORK_DIR}/clean)
write_clean_tree(${root})
run_checker(${root} result output)
if(NOT result EQUAL 0)
  string(APPEND failures "a clean tree was refused:\n${output}\n")
endif()

foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 line)
  set(root ${WORK_DIR}/${name})
  write_clean_tree(${root})
  file(APPEND ${root}/${file} "${line}\n")
  run_checker(${root} result output)
  if(result EQUAL 0)
    string(APPEND failures "${name}: not caught (${file}: ${line})\n")
  elseif(NOT output MATCHES "${file}")
    string(APPEND failures "${name}: refused, but ${file} is not named:\n${output}\n")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "the clean tree passed and every forbidden include was caught")
