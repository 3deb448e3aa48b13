# The result text needs std::to_chars for double, which came late to some
# C++ libraries although their compilers take C++20: GCC's from version 11,
# Apple's from macOS 13.3.  Without it the build would stop deep in a source
# file; here it stops at once and says what to do.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_QUIET ON)
check_cxx_source_compiles([[
  #include <charconv>
  int main()
  {
      char text[32];
      return std::to_chars(text, text + sizeof text, 0.5, std::chars_format::fixed, 2).ptr == text;
  }]] EINTAUCHTIEFE_HAS_FLOATING_TO_CHARS)
unset(CMAKE_REQUIRED_QUIET)
if(NOT EINTAUCHTIEFE_HAS_FLOATING_TO_CHARS)
  # Asked again on the next configure, once the compiler has been changed.
  unset(EINTAUCHTIEFE_HAS_FLOATING_TO_CHARS CACHE)
  if(APPLE)
    message(FATAL_ERROR "The C++ library cannot write a double with std::to_chars before macOS 13.3: "
                        "configure again with -DCMAKE_OSX_DEPLOYMENT_TARGET=13.3 or later (Xcode 14.3 or later).")
  else()
    message(FATAL_ERROR "The C++ library of ${CMAKE_CXX_COMPILER} cannot write a double with std::to_chars: "
                        "use GCC 11 or later (for example CXX=g++-11 in a new build folder) or Clang with such a library.")
  endif()
endif()
