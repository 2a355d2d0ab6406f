# Linux on i686 with Debian's i686-linux-gnu cross compiler, tested under qemu-i386 (directly on a
# 64-bit x86 Linux machine, which runs 32-bit programs itself).
set(XMLOOP_CROSS_TRIPLE i686-linux-gnu)
set(XMLOOP_CROSS_PROCESSOR i686)
set(XMLOOP_CROSS_QEMU_NAME qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/LinuxCross.cmake)
