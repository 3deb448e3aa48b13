# Which Debian package installed a file, and which source package that was
# built from: what Built-Using and the notices of the linked libraries name.

# The package that installed `path`, or "" when no package did.
function(debian_package_of path out)
  execute_process(COMMAND dpkg-query --search "${path}" OUTPUT_VARIABLE owner RESULT_VARIABLE failed ERROR_QUIET)
  set(package "")
  if(NOT failed)
    string(REGEX REPLACE "[:,].*" "" package "${owner}")
  endif()
  set(${out} "${package}" PARENT_SCOPE)
endfunction()

# `package`'s source package with its exact version, as Built-Using names it.
function(debian_source_of package out)
  execute_process(COMMAND dpkg-query --show "--showformat=\${source:Package} (= \${source:Version})" ${package}
                  OUTPUT_VARIABLE source RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    set(source "")
  endif()
  set(${out} "${source}" PARENT_SCOPE)
endfunction()
