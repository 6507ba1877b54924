# 64-bit ARM Linux with Debian's cross compiler. The ARM builds of the libraries come from
# Debian's multiarch folders (dpkg --add-architecture arm64; scripts/install-arm64-deps.sh),
# so there is no separate system root: headers that do not depend on the processor are the
# host's, libraries and pkg-config files those of /usr/lib/aarch64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for the ARM libraries")

# ARM has fused multiply-add in its base instruction set and GCC fuses by default there;
# x86-64 has none in its base set. Off everywhere, so that every program (the codec, the
# tool's sample conversions, the tests' signals) does exactly the x86 build's arithmetic.
set(CMAKE_C_FLAGS_INIT "-ffp-contract=off")
set(CMAKE_CXX_FLAGS_INIT "-ffp-contract=off")

# Test programs run under user-mode emulation on the ARM C library of the multiarch folders
# (libc6:arm64, the one libpulse0:arm64 needs), its own loader included: not with -L
# /usr/aarch64-linux-gnu, whose loader, of another build of the C library, would load the
# multiarch libc.so.6 beside it, and the two disagree (pthread_create never returns).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
