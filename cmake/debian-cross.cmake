# Shared by the ARM toolchain files: Debian's cross compiler for a target
# triplet, its libraries in /usr/<triplet>, and qemu-user to run what it
# builds (with that folder as the root for the dynamic loader), with the
# further qemu options given after its name.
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
  find_program(EINTAUCHTIEFE_QEMU ${qemu})
  if(EINTAUCHTIEFE_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${EINTAUCHTIEFE_QEMU} ${ARGN} -L /usr/${triplet})
  endif()
endmacro()
