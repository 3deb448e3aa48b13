# Cross-compiles a native 32-bit Windows console program with MinGW-w64, for
# the older PCs beside engraving machines.  Nothing here runs it: this
# machine's kernel refuses 32-bit x86 programs, wine's included.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(mingw_triplet i686-w64-mingw32)
set(mingw_wine_names "")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
