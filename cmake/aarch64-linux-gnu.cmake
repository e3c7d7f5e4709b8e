# Cross build for 64-bit ARM Linux (a Raspberry Pi with a 64-bit Debian or Raspberry Pi OS) on
# a Debian machine of another architecture, with Debian's cross compilers and the arm64
# libraries of multiarch (scripts/install-deps --arm64 brings both):
#
#   cmake -S . -B build-arm64 -G Ninja --toolchain cmake/aarch64-linux-gnu.cmake
#
# The programs the build and the tests run (the demo song's writer, the test binaries, the
# binaries under test) run under QEMU's user-mode emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(triplet aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_CXX_COMPILER ${triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${triplet})

# Multiarch keeps the arm64 libraries, headers and CMake packages beside the machine's own, in
# /usr/lib/<triplet> and /usr/include/<triplet>, so / is searched as well as the cross C
# library's tree; CMAKE_LIBRARY_ARCHITECTURE picks the arm64 folders. Programs (tools the
# build runs) are the machine's own.
set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config reads the arm64 .pc files alone, never the machine's own.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${triplet}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Multiarch puts the arm64 dynamic loader where an arm64 machine has it
# (/lib/ld-linux-aarch64.so.1), so QEMU needs no -L prefix to find it and the libraries.
find_program(KEYRELAY_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(NOT KEYRELAY_QEMU_AARCH64)
  # The build itself runs a program of its own (the demo song's writer).
  message(FATAL_ERROR "no qemu-aarch64-static: scripts/install-deps --arm64 installs it")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${KEYRELAY_QEMU_AARCH64})
