# A static program runs on any machine of its kind, whatever runtime libraries
# it has.  Not every toolchain can link one: Fedora, RHEL and openSUSE lack
# the static C and C++ libraries unless asked for, and macOS has none at all.
# So a static link is tried first, and the program is linked dynamically
# where it fails.

set(eintauchtiefe_linked_statically FALSE)
set(eintauchtiefe_linked_as_static_pie FALSE)

# The shipped programs of an ELF system are built as Debian builds its own
# packages (dpkg-buildflags' hardening), static ones as position-independent
# static programs where the toolchain has what that takes.  A flag that the
# packager's own CXXFLAGS already choose is left to them.
set(eintauchtiefe_hardened FALSE)
if(NOT APPLE AND NOT WIN32 AND NOT EINTAUCHTIEFE_SANITIZE AND NOT EINTAUCHTIEFE_FUZZERS)
  set(eintauchtiefe_hardened TRUE)
  include(CheckCXXCompilerFlag)
  include(CheckCXXSourceCompiles)
  set(hardening_options "")
  if(NOT CMAKE_CXX_FLAGS MATCHES "-f(no-)?stack-protector")
    list(APPEND hardening_options -fstack-protector-strong)
  endif()
  if(NOT CMAKE_CXX_FLAGS MATCHES "-f(no-)?stack-clash-protection")
    check_cxx_compiler_flag(-fstack-clash-protection EINTAUCHTIEFE_HAS_STACK_CLASH_PROTECTION)
    if(EINTAUCHTIEFE_HAS_STACK_CLASH_PROTECTION)
      list(APPEND hardening_options -fstack-clash-protection)
    endif()
  endif()
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$" AND NOT CMAKE_CXX_FLAGS MATCHES "-f(no-)?cf-protection")
    check_cxx_compiler_flag(-fcf-protection EINTAUCHTIEFE_HAS_CF_PROTECTION)
    if(EINTAUCHTIEFE_HAS_CF_PROTECTION)
      list(APPEND hardening_options -fcf-protection)
    endif()
  endif()
  # Level 3 needs glibc 2.34; an older one, and other C libraries, get 2.
  # It works only with the optimizer, and glibc warns without it.
  if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
    check_cxx_source_compiles([[
      #include <cstdio>
      #if !defined(__GLIBC__) || __GLIBC__ < 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ < 34)
      #error no fortify level 3
      #endif
      int main() { return 0; }]] EINTAUCHTIEFE_HAS_FORTIFY_3)
    if(EINTAUCHTIEFE_HAS_FORTIFY_3)
      set(fortify_level 3)
    else()
      set(fortify_level 2)
    endif()
    # Some compilers define it themselves (Ubuntu's GCC): ours then replaces theirs.
    list(APPEND hardening_options "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${fortify_level}>")
  endif()
  foreach(target eintauchtiefe eintauchtiefe_logic)
    target_compile_options(${target} PRIVATE ${hardening_options})
  endforeach()
  # The library's code serves a position-independent program of either kind.
  set_target_properties(eintauchtiefe_logic PROPERTIES POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  target_link_options(eintauchtiefe PRIVATE -Wl,-z,relro,-z,now)
endif()

if(APPLE)
  # Apple's linker knows neither -static nor --gc-sections; this is its way
  # of leaving unused code out.
  target_link_options(eintauchtiefe PRIVATE -Wl,-dead_strip)
elseif(EINTAUCHTIEFE_STATIC AND NOT EINTAUCHTIEFE_SANITIZE AND NOT EINTAUCHTIEFE_FUZZERS)
  # Uses what the program takes from the C, C++ and maths libraries; the
  # compiler is known to have it all, so only the static libraries can fail.
  set(static_link_check [[
    #include <charconv>
    #include <cmath>
    #include <cstdlib>
    int main(int argc, char** argv)
    {
        char text[32];
        const double value = std::tan(std::strtod(argv[0], nullptr) + argc);
        return std::to_chars(text, text + sizeof text, value).ptr == text;
    }]])
  # A static-pie program is loaded at a new address each start, as a
  # dynamically linked one is; it needs the C library's rcrt1.o, which
  # Debian's 32-bit ARM toolchain lacks.  Unused library code is left out
  # too, so a start maps fewer pages.
  if(eintauchtiefe_hardened)
    set(CMAKE_REQUIRED_FLAGS -fPIE)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie -Wl,--gc-sections)
    check_cxx_source_compiles("${static_link_check}" EINTAUCHTIEFE_CAN_LINK_STATIC_PIE)
    unset(CMAKE_REQUIRED_FLAGS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
  endif()
  if(EINTAUCHTIEFE_CAN_LINK_STATIC_PIE)
    set(static_link_options -static-pie -Wl,--gc-sections)
    set(eintauchtiefe_linked_as_static_pie TRUE)
    set(EINTAUCHTIEFE_CAN_LINK_STATICALLY TRUE)
  else()
    set(static_link_options -static -Wl,--gc-sections)
    set(CMAKE_REQUIRED_LINK_OPTIONS ${static_link_options})
    check_cxx_source_compiles("${static_link_check}" EINTAUCHTIEFE_CAN_LINK_STATICALLY)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
  endif()
  if(EINTAUCHTIEFE_CAN_LINK_STATICALLY)
    target_link_options(eintauchtiefe PRIVATE ${static_link_options})
    set(eintauchtiefe_linked_statically TRUE)
  else()
    # Tried again on the next configure, so that installing the static
    # libraries as advised and configuring again gives a static program.
    unset(EINTAUCHTIEFE_CAN_LINK_STATICALLY CACHE)
    unset(EINTAUCHTIEFE_CAN_LINK_STATIC_PIE CACHE)
    message(STATUS "eintauchtiefe is linked dynamically: this toolchain has no static C and C++ libraries "
                   "(Fedora: dnf install glibc-static libstdc++-static; RHEL: the same from CRB; "
                   "openSUSE: zypper install glibc-devel-static)")
  endif()
endif()

# A position-independent program, static or dynamic, on every ELF system.
# For a static-pie one the code alone: the property would also add -pie to
# the link, after -static-pie, and make it a dynamically linked program.
if(eintauchtiefe_hardened AND NOT eintauchtiefe_linked_statically)
  set_target_properties(eintauchtiefe PROPERTIES POSITION_INDEPENDENT_CODE ON)
elseif(eintauchtiefe_linked_as_static_pie)
  target_compile_options(eintauchtiefe PRIVATE -fPIE)
endif()

# What a release build makes is what gets installed and packaged: without
# symbols, and without the compilers' notes in .comment, which only name the
# toolchain.  Other builds keep their symbols for the debugger.
# A Mach-O file has no .comment; there strip takes the symbols.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
  if(APPLE AND CMAKE_STRIP)
    add_custom_command(TARGET eintauchtiefe POST_BUILD COMMAND ${CMAKE_STRIP} $<TARGET_FILE:eintauchtiefe> VERBATIM)
  elseif(CMAKE_OBJCOPY AND NOT APPLE)
    add_custom_command(TARGET eintauchtiefe POST_BUILD
                       COMMAND ${CMAKE_OBJCOPY} --strip-all --remove-section=.comment $<TARGET_FILE:eintauchtiefe>
                       VERBATIM)
  endif()
endif()
