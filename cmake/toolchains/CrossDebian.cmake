# Shared body of the Debian cross toolchains. The including file sets
# STREAMUTILS_CROSS_TRIPLE (the GNU triple, which is also Debian's multiarch
# directory name), STREAMUTILS_CROSS_PROCESSOR, STREAMUTILS_CROSS_QEMU and
# STREAMUTILS_CROSS_LOADER (the dynamic loader's file name in /lib).
#
# The compilers come from g++-<triple>; their C library lives in
# /usr/<triple>. Target libraries that are not part of the cross toolchain
# (liblog, GoogleTest) are Debian's own packages for the foreign
# architecture, installed through multiarch into /usr/lib/<triple>, so both
# roots are searched. Test programs run under qemu-user; liblog is found
# through the build tree's RPATH.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${STREAMUTILS_CROSS_PROCESSOR})

set(STREAMUTILS_CROSS_SYSROOT "/usr/${STREAMUTILS_CROSS_TRIPLE}")

find_program(CMAKE_C_COMPILER ${STREAMUTILS_CROSS_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER ${STREAMUTILS_CROSS_TRIPLE}-g++ REQUIRED)
set(CMAKE_LIBRARY_ARCHITECTURE ${STREAMUTILS_CROSS_TRIPLE})

set(CMAKE_FIND_ROOT_PATH "${STREAMUTILS_CROSS_SYSROOT}" "/")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config would otherwise hand find modules the host's own libraries.
set(ENV{PKG_CONFIG_LIBDIR}
    "/usr/lib/${STREAMUTILS_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig")

# The loader and the C and C++ runtimes must come from one glibc build: a
# loader of the cross sysroot that picks up the multiarch libc.so.6 through
# the host's ld.so.cache corrupts the thread list and hangs in the first
# pthread_create. liblog's multiarch package always brings the multiarch
# runtime, so the host root is qemu's prefix whenever its loader is there.
if(EXISTS "/lib/${STREAMUTILS_CROSS_LOADER}")
  set(STREAMUTILS_CROSS_RUNTIME_ROOT "/")
else()
  set(STREAMUTILS_CROSS_RUNTIME_ROOT "${STREAMUTILS_CROSS_SYSROOT}")
endif()
find_program(STREAMUTILS_CROSS_QEMU_PROGRAM ${STREAMUTILS_CROSS_QEMU} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${STREAMUTILS_CROSS_QEMU_PROGRAM}" -L
    "${STREAMUTILS_CROSS_RUNTIME_ROOT}")
