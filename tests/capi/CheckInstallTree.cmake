# Installs the build under a fresh prefix and checks what lands there: the header, the shared
# library with its SONAME links, the static library, the tool, the pkg-config file and the
# CMake package, and nothing else; and that pkg-config reads the file from there.
# cmake -DBUILD_DIR=... -DPREFIX=... -DLIBDIR=lib -P CheckInstallTree.cmake
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                OUTPUT_QUIET RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD_DIR} --prefix ${PREFIX} failed")
endif()

file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT installed)
set(expected
  bin/speechcodec
  include/speechcodec/speechcodec.h
  include/speechcodec/speechcodec_jitter.h
  ${LIBDIR}/cmake/speechcodec/speechcodecConfig.cmake
  ${LIBDIR}/cmake/speechcodec/speechcodecConfigVersion.cmake
  ${LIBDIR}/cmake/speechcodec/speechcodecTargets.cmake
  ${LIBDIR}/libspeechcodec.a
  ${LIBDIR}/libspeechcodec.so
  ${LIBDIR}/libspeechcodec.so.1
  ${LIBDIR}/pkgconfig/speechcodec.pc)
# The versioned file and the per-configuration targets file carry names of their own.
set(rest ${installed})
list(REMOVE_ITEM rest ${expected})
list(FILTER rest EXCLUDE REGEX "^${LIBDIR}/libspeechcodec\\.so\\.1\\.[0-9]+\\.[0-9]+$")
list(FILTER rest EXCLUDE REGEX "^${LIBDIR}/cmake/speechcodec/speechcodecTargets-[a-z]+\\.cmake$")
set(missing ${expected})
list(REMOVE_ITEM missing ${installed})
list(LENGTH installed count)
if(missing OR rest OR NOT count EQUAL 12)
  message(FATAL_ERROR "installed under ${PREFIX}:\n  ${installed}\nmissing: ${missing}\nnot expected: ${rest}")
endif()

# libspeechcodec.so -> libspeechcodec.so.1 -> libspeechcodec.so.1.x.y
foreach(link libspeechcodec.so libspeechcodec.so.1)
  if(NOT IS_SYMLINK ${PREFIX}/${LIBDIR}/${link})
    message(FATAL_ERROR "${LIBDIR}/${link} is not a symbolic link")
  endif()
endforeach()
file(READ_SYMLINK ${PREFIX}/${LIBDIR}/libspeechcodec.so target)
if(NOT target STREQUAL "libspeechcodec.so.1")
  message(FATAL_ERROR "libspeechcodec.so points to ${target}, not libspeechcodec.so.1")
endif()

# pkg-config finds the header and library of this prefix, wherever it is.
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${PREFIX}/${LIBDIR}/pkgconfig)
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs speechcodec OUTPUT_VARIABLE flags RESULT_VARIABLE result
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0 OR NOT flags MATCHES "^-I([^ ]+) -L([^ ]+) -lspeechcodec$")
  message(FATAL_ERROR "pkg-config --cflags --libs speechcodec: '${flags}'")
endif()
if(NOT EXISTS ${CMAKE_MATCH_1}/speechcodec/speechcodec.h OR NOT EXISTS ${CMAKE_MATCH_2}/libspeechcodec.so)
  message(FATAL_ERROR "pkg-config names ${CMAKE_MATCH_1} and ${CMAKE_MATCH_2}, which lack the header or library")
endif()
message(STATUS "install tree under ${PREFIX}: ${installed}")
