# Shared by the ARM toolchain files: Debian's cross compiler for a target
# triplet, its libraries in /usr/<triplet>, and qemu-user to run what it
# builds (with that folder as the root for the dynamic loader), with the
# further qemu options given after its name.
#
# The cross compiler's own libraries stay at the version Debian's cross
# toolchain was built with.  EINTAUCHTIEFE_TARGET_ROOT, a folder that
# packaging/target_root.sh made, links with the target architecture's own
# packages instead, at the newest version the archive serves: its headers
# and libraries alone, none of the cross compiler's but GCC's own headers.
# (The shared libraries it holds serve the dynamic links of the compiler
# checks when configuring.)
macro(debian_cross_toolchain triplet processor qemu)
  set(CMAKE_SYSTEM_NAME Linux)
  set(CMAKE_SYSTEM_PROCESSOR ${processor})
  set(CMAKE_C_COMPILER ${triplet}-gcc)
  set(CMAKE_CXX_COMPILER ${triplet}-g++)
  set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
  # The checks that configuring compiles see the same root.
  list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES EINTAUCHTIEFE_TARGET_ROOT)
  set(loader_root /usr/${triplet})
  if(EINTAUCHTIEFE_TARGET_ROOT)
    debian_target_root_flags(${triplet} "${EINTAUCHTIEFE_TARGET_ROOT}")
    set(loader_root "${EINTAUCHTIEFE_TARGET_ROOT}")
  endif()
  find_program(EINTAUCHTIEFE_QEMU ${qemu})
  if(EINTAUCHTIEFE_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${EINTAUCHTIEFE_QEMU} ${ARGN} -L ${loader_root})
  endif()
endmacro()

function(debian_target_root_flags triplet root)
  execute_process(COMMAND ${triplet}-gcc -dumpversion OUTPUT_VARIABLE gcc_major OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${triplet}-gcc -print-file-name=include OUTPUT_VARIABLE gcc_include
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX REPLACE "\\..*" "" gcc_major "${gcc_major}")
  if(NOT EXISTS "${root}/usr/lib/${triplet}/libc.a" OR NOT EXISTS "${root}/usr/lib/gcc/${triplet}/${gcc_major}/libstdc++.a")
    message(FATAL_ERROR "EINTAUCHTIEFE_TARGET_ROOT (${root}) holds no C and C++ libraries for ${triplet} and GCC ${gcc_major}:"
                        " make it with packaging/target_root.sh")
  endif()
  # In the order GCC itself searches them: the C++ headers first, which
  # look for the C library's after them.
  # The root is the linker's too, for the paths in the C library's libc.so.
  set(flags "--sysroot=${root} -nostdinc")
  foreach(folder usr/include/c++/${gcc_major} usr/include/${triplet}/c++/${gcc_major} usr/include/c++/${gcc_major}/backward
                 GCC usr/include/${triplet} usr/include)
    if(folder STREQUAL "GCC")
      string(APPEND flags " -isystem ${gcc_include}")
    else()
      string(APPEND flags " -isystem ${root}/${folder}")
    endif()
  endforeach()
  # The startup files and libraries of the root come before the cross
  # compiler's own, and the program names their headers by the paths the
  # packages install them at.
  string(APPEND flags " -B${root}/usr/lib/${triplet}/ -B${root}/usr/lib/gcc/${triplet}/${gcc_major}/"
                      " -ffile-prefix-map=${root}/=/")
  set(CMAKE_C_FLAGS_INIT "${flags}" PARENT_SCOPE)
  set(CMAKE_CXX_FLAGS_INIT "${flags}" PARENT_SCOPE)
endfunction()
