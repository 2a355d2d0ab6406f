# The common part of the Linux cross builds (cmake/linux-*.cmake): Debian's
# cross compiler for XMLOOP_CROSS_TRIPLE, the target's libraries from its
# folder under /usr, and the programs run through qemu-user (tests, the
# tests' discovery, the corpus render).
#   cmake -S . -B build-cross-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-aarch64.cmake
# Every cross build goes without the window program and the player (their
# libraries are the build machine's, not the target's): set XMLOOP_APP and
# XMLOOP_PLAYER to ON where the target's GTK 3 and SDL2 are installed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${XMLOOP_CROSS_PROCESSOR})

find_program(CMAKE_C_COMPILER NAMES ${XMLOOP_CROSS_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${XMLOOP_CROSS_TRIPLE}-g++ REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${XMLOOP_CROSS_TRIPLE} /usr/lib/${XMLOOP_CROSS_TRIPLE})
set(CMAKE_LIBRARY_ARCHITECTURE ${XMLOOP_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees the target's packages only (Debian's multiarch folder).
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${XMLOOP_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# A 64-bit x86 Linux kernel runs 32-bit x86 programs itself (and qemu-i386
# hangs in some of the threaded tests): no emulator there.
if(NOT (XMLOOP_CROSS_PROCESSOR STREQUAL "i686" AND CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$"))
  find_program(XMLOOP_CROSS_QEMU NAMES ${XMLOOP_CROSS_QEMU_NAME} REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${XMLOOP_CROSS_QEMU} -L /usr/${XMLOOP_CROSS_TRIPLE})
endif()

set(XMLOOP_APP OFF CACHE BOOL "the window program (needs the target's GTK 3)")
set(XMLOOP_PLAYER OFF CACHE BOOL "the player on the audio device (needs the target's SDL2)")
