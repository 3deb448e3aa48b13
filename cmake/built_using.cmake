# A statically linked program carries parts of the C and C++ libraries, and
# Debian asks its package to name, in Built-Using, the source packages they
# were built from, with their exact versions.  They are found here from the
# library files the compiler links with and the packages that installed them.
include(${CMAKE_CURRENT_LIST_DIR}/debian_packages.cmake)

function(debian_built_using out)
  set(sources "")
  # The flags say where the libraries are, when a target root has them.
  separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS}")
  foreach(library libc.a libm.a libstdc++.a libgcc.a libgcc_eh.a)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${flags} -print-file-name=${library}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    get_filename_component(path "${path}" REALPATH)
    debian_package_of("${path}" package)
    if(package)
      debian_source_of(${package} source)
      list(APPEND sources ${source})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES sources)
  list(JOIN sources ", " built_using)
  set(${out} "${built_using}" PARENT_SCOPE)
endfunction()
