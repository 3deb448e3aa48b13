# Cross-compiles a native 32-bit Windows console program with MinGW-w64, for
# the older PCs beside engraving machines.  This machine's kernel runs no
# 32-bit x86 program, wine's included; .ci/windows-x86 runs some of its
# tests through qemu-user.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(mingw_triplet i686-w64-mingw32)
set(mingw_wine_names "")
# Doubles in SSE2 registers, as every 64-bit program has them: the x87 unit
# would keep 80 bits between the steps of the formula and change the last
# bits of a depth.  SSE2 came with the Pentium 4 and the Athlon 64; a PC
# with an older processor cannot run this program.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
