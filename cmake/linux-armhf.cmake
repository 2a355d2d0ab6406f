# Linux on armhf with Debian's arm-linux-gnueabihf cross compiler, tested under qemu-arm.
set(XMLOOP_CROSS_TRIPLE arm-linux-gnueabihf)
set(XMLOOP_CROSS_PROCESSOR arm)
set(XMLOOP_CROSS_QEMU_NAME qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/LinuxCross.cmake)
