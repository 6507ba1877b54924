# Packs nativeaudio.jar: the compiled classes, the library of this build under
# native/LIBRARY_FOLDER/, each Windows DLL found in WINDOWS_DLL_DIR (x64/ and x86/), the
# Linux library for 64-bit ARM when ARM64_LIBRARY exists, and native/systems, the list of
# the systems it carries a library for (the loader names them when none fits).
# The jar is rewritten only when its contents changed, so that what depends on it is
# rebuilt only then.
# The manifest carries the version.
# Inputs: JAR_TOOL, JAR, CLASSES, STAGE, LIBRARY, LIBRARY_FOLDER, WINDOWS_DLL_DIR, VERSION, ARM64_LIBRARY.

file(MAKE_DIRECTORY ${STAGE}/${LIBRARY_FOLDER})
get_filename_component(library_name ${LIBRARY} NAME)
file(COPY_FILE ${LIBRARY} ${STAGE}/${LIBRARY_FOLDER}/${library_name} ONLY_IF_DIFFERENT)

foreach(pair "x64;windows-x86_64" "x86;windows-x86")
  list(GET pair 0 built)
  list(GET pair 1 folder)
  set(dll ${WINDOWS_DLL_DIR}/${built}/nativeaudio.dll)
  if(EXISTS ${dll})
    file(MAKE_DIRECTORY ${STAGE}/native/${folder})
    file(COPY_FILE ${dll} ${STAGE}/native/${folder}/nativeaudio.dll ONLY_IF_DIFFERENT)
  else()
    file(REMOVE_RECURSE ${STAGE}/native/${folder})
  endif()
endforeach()

set(manifest ${STAGE}/../jar-manifest.txt)
file(WRITE ${manifest} "Implementation-Title: nativeaudio\nImplementation-Version: ${VERSION}\n")

set(arm64_folder native/linux-aarch64)
if(NOT LIBRARY_FOLDER STREQUAL arm64_folder)
  if(ARM64_LIBRARY AND EXISTS ${ARM64_LIBRARY})
    file(MAKE_DIRECTORY ${STAGE}/${arm64_folder})
    file(COPY_FILE ${ARM64_LIBRARY} ${STAGE}/${arm64_folder}/libnativeaudio.so ONLY_IF_DIFFERENT)
  else()
    file(REMOVE_RECURSE ${STAGE}/${arm64_folder})
  endif()
endif()

# One line per system, as the loader names it (linux-x86_64, windows-x86, ...).
file(GLOB systems RELATIVE ${STAGE}/native LIST_DIRECTORIES true ${STAGE}/native/*)
list(FILTER systems EXCLUDE REGEX "^systems$")
list(SORT systems)
list(JOIN systems "\n" systems_text)
file(CONFIGURE OUTPUT ${STAGE}/native/systems CONTENT "${systems_text}\n")

# What the jar holds, as names and checksums.
set(contents "version ${VERSION}\n")
foreach(root ${CLASSES} ${STAGE})
  file(GLOB_RECURSE files RELATIVE ${root} ${root}/*)
  list(SORT files)
  foreach(name IN LISTS files)
    file(MD5 ${root}/${name} sum)
    string(APPEND contents "${name} ${sum}\n")
  endforeach()
endforeach()

set(listing ${JAR}.contents)
if(EXISTS ${JAR} AND EXISTS ${listing})
  file(READ ${listing} previous)
  if(previous STREQUAL contents)
    return()
  endif()
endif()

get_filename_component(jar_folder ${JAR} DIRECTORY)
file(MAKE_DIRECTORY ${jar_folder})
file(REMOVE ${JAR} ${listing})
execute_process(COMMAND ${JAR_TOOL} --create --file ${JAR} --manifest ${manifest} -C ${CLASSES} . -C ${STAGE} native
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${JAR})
  message(FATAL_ERROR "jar failed to pack ${JAR}")
endif()
file(WRITE ${listing} "${contents}")
