# macOS 13.3 or later on Apple silicon, built with Zig; nothing here can run it.
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR arm64)
zig_toolchain(aarch64-macos.13.3)
find_program(CMAKE_INSTALL_NAME_TOOL NAMES llvm-install-name-tool PATHS /usr/lib/llvm-14/bin REQUIRED)
