# Which Debian package installed a file, and which source package that was
# built from: what Built-Using and the notices of the linked libraries name.
# A file under EINTAUCHTIEFE_TARGET_ROOT (a folder that
# packaging/target_root.sh made) is asked of that root's own database, by
# the path its package installs it at.

# The package that installed `path` as dpkg names it, with the
# architecture where dpkg gives one ("libc6-dev:arm64"), or "" when no
# package did.
function(debian_package_of path out)
  debian_installed_path("${path}" installed admindir)
  execute_process(COMMAND dpkg-query ${admindir} --search "${installed}"
                  OUTPUT_VARIABLE owner RESULT_VARIABLE failed ERROR_QUIET)
  set(package "")
  if(NOT failed AND owner MATCHES "^([^ ,]+)(, [^:]+)?: ")
    set(package "${CMAKE_MATCH_1}")
  endif()
  set(${out} "${package}" PARENT_SCOPE)
endfunction()

# `path` as its package installs it, and the dpkg-query option that finds
# the database that knows it.
function(debian_installed_path path out_path out_admindir)
  set(admindir "")
  set(installed "${path}")
  if(EINTAUCHTIEFE_TARGET_ROOT)
    get_filename_component(root "${EINTAUCHTIEFE_TARGET_ROOT}" REALPATH)
    string(LENGTH "${root}" length)
    string(SUBSTRING "${path}" 0 ${length} start)
    if(start STREQUAL root)
      string(SUBSTRING "${path}" ${length} -1 installed)
      set(admindir "--admindir=${root}/var/lib/dpkg")
    endif()
  endif()
  set(${out_path} "${installed}" PARENT_SCOPE)
  set(${out_admindir} "${admindir}" PARENT_SCOPE)
endfunction()

# The dpkg-query option for the database that has `package`: the target
# root's where it holds it.
function(debian_admindir_of package out)
  set(admindir "")
  if(EINTAUCHTIEFE_TARGET_ROOT)
    get_filename_component(root "${EINTAUCHTIEFE_TARGET_ROOT}" REALPATH)
    execute_process(COMMAND dpkg-query --admindir=${root}/var/lib/dpkg --show ${package}
                    RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
    if(NOT failed)
      set(admindir "--admindir=${root}/var/lib/dpkg")
    endif()
  endif()
  set(${out} "${admindir}" PARENT_SCOPE)
endfunction()

# One field of `package` as dpkg-query's showformat gives it.
function(debian_field_of package format out)
  debian_admindir_of(${package} admindir)
  execute_process(COMMAND dpkg-query ${admindir} --show "--showformat=${format}" ${package}
                  OUTPUT_VARIABLE value RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(failed)
    set(value "")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# `package`'s source package with its exact version, as Built-Using names it.
function(debian_source_of package out)
  debian_field_of(${package} "\${source:Package} (= \${source:Version})" source)
  set(${out} "${source}" PARENT_SCOPE)
endfunction()
