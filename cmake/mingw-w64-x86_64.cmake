# Cross-compiles a native 64-bit Windows console program with MinGW-w64, and
# runs what it builds under wine.  wine64 first: where Debian's 32-bit wine
# is installed too, its `wine` starts the 32-bit loader.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(mingw_triplet x86_64-w64-mingw32)
set(mingw_wine_names wine64 wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
