# Cross-compiles for every 32-bit ARM board that Raspberry Pi OS runs on,
# the ARMv6 Raspberry Pi 1 and Zero among them.  Debian's armhf libraries
# are ARMv7 with Thumb-2, which those boards cannot run; its armel ones are
# ARMv5TE, which every one of them can.  The program is linked statically
# and so carries those libraries, and a static program does not care about
# the float ABI of the system's own libraries: it is packaged for armhf.
# The tests run on the oldest of those processors, the ARM1176 of the Pi 1.
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
debian_cross_toolchain(arm-linux-gnueabi arm qemu-arm -cpu arm1176)
