# 32-bit x86 Linux with Debian's cross compiler (package g++-i686-linux-gnu). SSE2 arithmetic
# instead of the x87 unit: x87 keeps excess precision in registers, which changes results such as
# display texts against the 64-bit build. Programs run through qemu-i386 (package qemu-user) with
# the cross libraries as their root, whether or not the kernel runs 32-bit binaries itself.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")

set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The library path keeps the loader and the C library of one build together: without it the
# cross loader finds, through the machine's loader cache, the 32-bit C library of the machine's
# own multiarch packages, whose version may differ (then starting a thread never returns).
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-i386 -L /usr/i686-linux-gnu
    -E LD_LIBRARY_PATH=/usr/i686-linux-gnu/lib)
