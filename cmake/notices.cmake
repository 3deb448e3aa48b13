# Run after linking (cmake -DMAP=… -DOUTPUT=… [-DCRLF=ON] -P notices.cmake):
# gathers the notices of every library that the linker put into the program,
# as its map names them, from the copyright files of the Debian packages that
# installed them, with the licence texts those files point to, and says which
# Debian source packages hold their corresponding sources.

include(${CMAKE_CURRENT_LIST_DIR}/debian_packages.cmake)

file(STRINGS "${MAP}" map_lines)
set(linked_files "")
foreach(line IN LISTS map_lines)
  # An archive member taken to satisfy a reference, and a startup object;
  # the program's own files have relative paths.  Each test sets the match
  # anew, hence one at a time.
  set(linked "")
  if(line MATCHES "^(/[^ (]+\\.a)\\(")
    set(linked "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^LOAD (/[^ ]+\\.o)$")
    set(linked "${CMAKE_MATCH_1}")
  endif()
  if(linked)
    get_filename_component(path "${linked}" REALPATH)
    list(APPEND linked_files "${path}")
  endif()
endforeach()
list(REMOVE_DUPLICATES linked_files)

set(packages "")
set(foreign_files "")
foreach(path IN LISTS linked_files)
  debian_package_of("${path}" package)
  if(package)
    list(APPEND packages "${package}")
  else()
    list(APPEND foreign_files "${path}")
  endif()
endforeach()
list(REMOVE_DUPLICATES packages)
list(SORT packages)

set(sources "")
set(parts "")
set(licences "")
foreach(package IN LISTS packages)
  debian_source_of(${package} source)
  list(APPEND sources "${source}")
  set(copyright_file /usr/share/doc/${package}/copyright)
  if(NOT EXISTS ${copyright_file})
    message(FATAL_ERROR "${package} links into the program but has no ${copyright_file}")
  endif()
  file(READ ${copyright_file} copyright)
  string(APPEND parts "\n==== ${package}, built from the Debian source package ${source} ====\n\n${copyright}")
  string(REGEX MATCHALL "/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9]" referenced "${copyright}")
  list(APPEND licences ${referenced})
endforeach()
list(REMOVE_DUPLICATES sources)
list(REMOVE_DUPLICATES licences)
list(SORT licences)
foreach(licence IN LISTS licences)
  if(EXISTS ${licence} AND NOT IS_DIRECTORY ${licence})
    file(READ ${licence} text)
    string(APPEND parts "\n==== ${licence} ====\n\n${text}")
  endif()
endforeach()

list(JOIN sources "\n  " source_list)
set(notices "Notices of the libraries in eintauchtiefe

eintauchtiefe itself is under the MIT licence (see LICENSE).  Its program
also contains code of the libraries below, which the linker took from
these Debian packages and which come with their own notices and licences,
given here in full as Debian gives them.  Their corresponding sources are
these Debian source packages, which `apt-get source NAME=VERSION` fetches:

  ${source_list}
")
foreach(path IN LISTS foreign_files)
  string(APPEND notices "\nLinked from outside any Debian package, with its notices in its toolchain: ${path}\n")
endforeach()
string(APPEND notices "${parts}")
if(CRLF)
  string(REPLACE "\r\n" "\n" notices "${notices}")
  string(REPLACE "\n" "\r\n" notices "${notices}")
endif()
file(WRITE "${OUTPUT}" "${notices}")
