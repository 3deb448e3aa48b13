# Cross-compiles for 64-bit ARM boards (Raspberry Pi 3 and later with a 64-bit system).
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
debian_cross_toolchain(aarch64-linux-gnu aarch64 qemu-aarch64)
