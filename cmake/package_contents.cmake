# Read by cpack once for each generator.

# A zip keeps its times as local time: written in UTC, they do not depend on
# where the package was made.
set(ENV{TZ} UTC0)
if(CPACK_GENERATOR STREQUAL "ZIP")
  return()
endif()

# The .deb carries Debian's copyright file and changelog, the tarball the
# plain licence; the program and its manual page go into both.
list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build_dir)
if(CPACK_GENERATOR STREQUAL "DEB")
  set(extra_component debian)
else()
  set(extra_component licence)
endif()
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${build_dir};eintauchtiefe;Unspecified;/;${build_dir};eintauchtiefe;${extra_component};/")
