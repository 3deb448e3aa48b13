# Cross-compiles for 32-bit ARM boards with hardware floating point (Raspberry Pi OS 32-bit).
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
debian_cross_toolchain(arm-linux-gnueabihf arm qemu-arm)
