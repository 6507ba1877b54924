# Sanitizer builds: 'address' gives AddressSanitizer with UndefinedBehaviorSanitizer,
# 'thread' gives ThreadSanitizer. Both keep debug information and frame pointers.
if(NATIVEAUDIO_SANITIZE STREQUAL "address")
  set(_san_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
elseif(NATIVEAUDIO_SANITIZE STREQUAL "thread")
  set(_san_flags -fsanitize=thread -fno-omit-frame-pointer -g)
elseif(NOT NATIVEAUDIO_SANITIZE STREQUAL "")
  message(FATAL_ERROR "NATIVEAUDIO_SANITIZE must be empty, 'address' or 'thread'")
endif()
if(_san_flags)
  add_compile_options(${_san_flags})
  add_link_options(${_san_flags})
endif()

# Code whose results must be bit-identical across compilers, optimisation levels and
# -march settings: no contraction of a*b+c into FMA, no fast-math reassociation.
function(nativeaudio_exact_float target)
  target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math)
endfunction()
