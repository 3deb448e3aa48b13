# What the 64-bit and the 32-bit Windows toolchains share: a native Windows
# console program cross-compiled with MinGW-w64 for `mingw_triplet`.
set(CMAKE_SYSTEM_NAME Windows)
# The POSIX thread model: with the win32 one, GCC 12's C++ library has no
# std::mutex, which GoogleTest needs.  Linked statically, the program still
# imports nothing but KERNEL32 and msvcrt.
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The test programs, too, carry their C++ runtime, so wine needs no DLLs of MinGW's.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# A wine prefix of the build tree's own, set up by the first start.
if(NOT mingw_wine_names)
  return()
endif()
find_program(EINTAUCHTIEFE_WINE NAMES ${mingw_wine_names} PATHS /usr/lib/wine)
if(EINTAUCHTIEFE_WINE)
  set(EINTAUCHTIEFE_WINE_ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix" WINEDEBUG=-all)
  # Debian's wine has no preloader to keep free the addresses that Windows
  # needs, and the kernel puts a process's heap anywhere up to 1 GiB above
  # wine's loader at 0x7d000000: about once in 5,000 starts it covers
  # 0x7ffe0000, where wine must map Windows' shared user data, and wine ends
  # before the program runs.  Without address randomization the heap starts
  # right after the loader, every time, for wine and all it starts.
  set(EINTAUCHTIEFE_WINE_FIXED_LAYOUT "")
  execute_process(COMMAND setarch -R true RESULT_VARIABLE fixed_layout_refused OUTPUT_QUIET ERROR_QUIET)
  if(fixed_layout_refused EQUAL 0)
    set(EINTAUCHTIEFE_WINE_FIXED_LAYOUT setarch -R)
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${EINTAUCHTIEFE_WINE_FIXED_LAYOUT} env ${EINTAUCHTIEFE_WINE_ENVIRONMENT}
                                    ${EINTAUCHTIEFE_WINE})
endif()
