# Shared by the mingw-w64 toolchain files. The C and C++ runtimes and the
# thread library are linked in statically, so the DLL and the test programs
# need nothing but Windows' own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
