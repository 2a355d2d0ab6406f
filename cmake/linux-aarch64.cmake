# Linux on aarch64 with Debian's aarch64-linux-gnu cross compiler, tested under qemu-aarch64.
set(XMLOOP_CROSS_TRIPLE aarch64-linux-gnu)
set(XMLOOP_CROSS_PROCESSOR aarch64)
set(XMLOOP_CROSS_QEMU_NAME qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/LinuxCross.cmake)
