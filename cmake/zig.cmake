# Cross-compiles with Zig's clang, its libc++ and the C library it carries for
# the target: macOS's headers and libSystem stubs, or musl.  A tool of CI and
# of the developers, found on the PATH; the program itself never needs it.
macro(zig_toolchain target)
  find_program(EINTAUCHTIEFE_ZIG zig REQUIRED)
  find_program(EINTAUCHTIEFE_LLVM_AR NAMES llvm-ar llvm-ar-14 REQUIRED)
  find_program(EINTAUCHTIEFE_LLVM_RANLIB NAMES llvm-ranlib llvm-ranlib-14 REQUIRED)
  set(CMAKE_CXX_COMPILER ${CMAKE_CURRENT_LIST_DIR}/zig-c++ -target ${target})
  set(CMAKE_AR ${EINTAUCHTIEFE_LLVM_AR} CACHE FILEPATH "Archiver")
  set(CMAKE_RANLIB ${EINTAUCHTIEFE_LLVM_RANLIB} CACHE FILEPATH "Ranlib")
  # Zig's libc++ and musl are no files of Debian's packages.
  set(EINTAUCHTIEFE_NOTICES OFF CACHE BOOL "Gather the notices of the linked libraries from Debian's packages")
endmacro()
