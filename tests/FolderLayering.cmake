# Fails when a source file includes a header it must not:
#   - a header of a folder above its own: jni/ -> control/ -> devices/ -> queues/ -> codec/, jitter/, platform/;
#     capi/ (the codec's C API, "speechcodec/...") -> codec/;
#     jitter/ (the jitter buffer) -> codec/; capi/ -> jitter/;
#   - a private header of one of platform/'s implementation folders (platform/pulse/...) from
#     outside that folder (the Windows sound layer, platform/winmm/, may use platform/win32/; the
#     Linux chooser, platform/linux/, makes the pulse/ and alsa/ backends);
#   - a path with "..", which goes around the rules above.
#   cmake -DSOURCE_DIR=<project> -P tests/FolderLayering.cmake
cmake_minimum_required(VERSION 3.20)
set(allowed_codec codec)
set(allowed_capi capi codec speechcodec)
set(allowed_platform platform)
set(allowed_queues queues codec platform)
set(allowed_devices devices queues codec jitter platform)
set(allowed_control control devices queues codec jitter platform)
set(allowed_jni jni control devices queues codec jitter platform)
set(private_users_win32 win32 winmm)
set(private_users_pulse pulse linux)
set(private_users_alsa alsa linux)
set(private_users_posix posix pulse alsa)
set(project_folders codec capi platform queues devices control jni)
set(allowed_jitter jitter codec)
list(APPEND allowed_capi jitter)
list(APPEND project_folders jitter)

set(violations "")
foreach(folder IN LISTS project_folders)
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.inc)
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
    # The implementation folder the file lies in, if any (platform/pulse/x.cpp: pulse).
    set(own_backend "")
    if(name MATCHES "^platform/([a-z0-9]+)/")
      set(own_backend ${CMAKE_MATCH_1})
    endif()
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"<]*[\"<]([^\">]*)[\">].*$" "\\1" path "${line}")
      if(path MATCHES "(^|/)\\.\\.(/|$)")
        string(APPEND violations "  ${name}: ${line}  (a path with \"..\")\n")
        continue()
      endif()
      # Only the project's own folders count; <sys/time.h>, <pulse/pulseaudio.h> do not.
      if(NOT path MATCHES "^([a-z]+)/" OR NOT CMAKE_MATCH_1 IN_LIST project_folders)
        continue()
      endif()
      if(NOT CMAKE_MATCH_1 IN_LIST allowed_${folder})
        string(APPEND violations "  ${name}: ${line}  (a folder above)\n")
      elseif(path MATCHES "^platform/([a-z0-9]+)/")
        set(backend ${CMAKE_MATCH_1})
        set(users ${backend} ${private_users_${backend}})
        if(NOT own_backend IN_LIST users)
          string(APPEND violations "  ${name}: ${line}  (private to platform/${backend}/)\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()
if(violations)
  message(FATAL_ERROR "Forbidden includes:\n${violations}")
endif()
