# 32-bit ARM (armeabi-v7a with hardware floating point), built with Debian's
# g++-arm-linux-gnueabihf and run under qemu-arm.
set(STREAMUTILS_CROSS_TRIPLE arm-linux-gnueabihf)
set(STREAMUTILS_CROSS_PROCESSOR armv7-a)
set(STREAMUTILS_CROSS_QEMU qemu-arm)
set(STREAMUTILS_CROSS_LOADER ld-linux-armhf.so.3)
include("${CMAKE_CURRENT_LIST_DIR}/CrossDebian.cmake")
