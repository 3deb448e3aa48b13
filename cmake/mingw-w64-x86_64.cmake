# Cross-compiles a native 64-bit Windows console program with MinGW-w64, and
# runs what it builds under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# The POSIX thread model: with the win32 one, GCC 12's C++ library has no
# std::mutex, which GoogleTest needs.  Linked statically, the program still
# imports nothing but KERNEL32 and msvcrt.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The test programs, too, carry their C++ runtime, so wine needs no DLLs of MinGW's.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# A wine prefix of the build tree's own, set up by the first start.
find_program(EINTAUCHTIEFE_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(EINTAUCHTIEFE_WINE)
  set(EINTAUCHTIEFE_WINE_ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix" WINEDEBUG=-all)
  set(CMAKE_CROSSCOMPILING_EMULATOR env ${EINTAUCHTIEFE_WINE_ENVIRONMENT} ${EINTAUCHTIEFE_WINE})
endif()
