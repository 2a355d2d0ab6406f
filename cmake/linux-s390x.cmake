# Linux on s390x with Debian's s390x-linux-gnu cross compiler, tested under qemu-s390x.
set(XMLOOP_CROSS_TRIPLE s390x-linux-gnu)
set(XMLOOP_CROSS_PROCESSOR s390x)
set(XMLOOP_CROSS_QEMU_NAME qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/LinuxCross.cmake)
