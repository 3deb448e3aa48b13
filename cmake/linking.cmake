# A static program runs on any machine of its kind, whatever runtime libraries
# it has.  Not every toolchain can link one: Fedora, RHEL and openSUSE lack
# the static C and C++ libraries unless asked for, and macOS has none at all.
# So a static link is tried first, and the program is linked dynamically
# where it fails.

set(eintauchtiefe_linked_statically FALSE)
if(APPLE)
  # Apple's linker knows neither -static nor --gc-sections; this is its way
  # of leaving unused code out.
  target_link_options(eintauchtiefe PRIVATE -Wl,-dead_strip)
elseif(EINTAUCHTIEFE_STATIC AND NOT EINTAUCHTIEFE_SANITIZE AND NOT EINTAUCHTIEFE_FUZZERS)
  include(CheckCXXSourceCompiles)
  # Unused library code is left out too, so a start maps fewer pages.
  set(static_link_options -static -Wl,--gc-sections)
  set(CMAKE_REQUIRED_LINK_OPTIONS ${static_link_options})
  # Uses what the program takes from the C, C++ and maths libraries; the
  # compiler is known to have it all, so only the static libraries can fail.
  check_cxx_source_compiles([[
    #include <charconv>
    #include <cmath>
    #include <cstdlib>
    int main(int argc, char** argv)
    {
        char text[32];
        const double value = std::tan(std::strtod(argv[0], nullptr) + argc);
        return std::to_chars(text, text + sizeof text, value).ptr == text;
    }]] EINTAUCHTIEFE_CAN_LINK_STATICALLY)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(EINTAUCHTIEFE_CAN_LINK_STATICALLY)
    target_link_options(eintauchtiefe PRIVATE ${static_link_options})
    set(eintauchtiefe_linked_statically TRUE)
  else()
    # Tried again on the next configure, so that installing the static
    # libraries as advised and configuring again gives a static program.
    unset(EINTAUCHTIEFE_CAN_LINK_STATICALLY CACHE)
    message(STATUS "eintauchtiefe is linked dynamically: this toolchain has no static C and C++ libraries "
                   "(Fedora: dnf install glibc-static libstdc++-static; RHEL: the same from CRB; "
                   "openSUSE: zypper install glibc-devel-static)")
  endif()
endif()

# Linked dynamically on an ELF system, the program gets the hardening that
# Debian builds its own packages with.
if(NOT eintauchtiefe_linked_statically AND NOT APPLE AND NOT WIN32 AND NOT EINTAUCHTIEFE_SANITIZE
   AND NOT EINTAUCHTIEFE_FUZZERS)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set_target_properties(eintauchtiefe PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_compile_definitions(eintauchtiefe PRIVATE _FORTIFY_SOURCE=2)
  target_compile_options(eintauchtiefe PRIVATE -fstack-protector-strong)
  target_link_options(eintauchtiefe PRIVATE -Wl,-z,relro,-z,now)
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
