# Linux on x86_64 with musl as its C library, as on Alpine, built with Zig.
# The same kernel runs it here, so this is no cross build: its tests run.
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
zig_toolchain(x86_64-linux-musl)
