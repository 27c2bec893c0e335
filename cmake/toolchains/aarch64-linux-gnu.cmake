# 64-bit ARM (arm64-v8a), built with Debian's g++-aarch64-linux-gnu and run
# under qemu-aarch64.
set(STREAMUTILS_CROSS_TRIPLE aarch64-linux-gnu)
set(STREAMUTILS_CROSS_PROCESSOR aarch64)
set(STREAMUTILS_CROSS_QEMU qemu-aarch64)
set(STREAMUTILS_CROSS_LOADER ld-linux-aarch64.so.1)
include("${CMAKE_CURRENT_LIST_DIR}/CrossDebian.cmake")
