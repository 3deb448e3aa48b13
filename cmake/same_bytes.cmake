# Run by cpack after it has made each package.  cpack writes into the
# packages some things of the machine that made them: the umask (in the
# modes of a .deb's members) and the user (as the owner in a tarball and a
# zip).  This takes them out again, so that, with the zip's times written
# in UTC (package_contents.cmake), SOURCE_DATE_EPOCH alone decides the
# bytes.  It edits the
# packages in place with dd, where a field has a fixed place, and packs
# the tarball again with GNU tar.

# The unsigned little-endian number in `byte_count` bytes at `offset`.
function(read_number file offset byte_count out)
  math(EXPR offset "${offset}")
  file(READ "${file}" hex OFFSET ${offset} LIMIT ${byte_count} HEX)
  set(value_hex "")
  math(EXPR last "${byte_count} - 1")
  foreach(i RANGE ${last})
    math(EXPR at "2 * ${i}")
    string(SUBSTRING "${hex}" ${at} 2 byte)
    string(PREPEND value_hex "${byte}")
  endforeach()
  math(EXPR value "0x${value_hex}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

function(overwrite file offset count source)
  math(EXPR offset "${offset}")
  execute_process(COMMAND dd "if=${source}" "of=${file}" bs=1 seek=${offset} count=${count} conv=notrunc
                  OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Could not edit ${file}")
  endif()
endfunction()

# An ar archive's member headers are text: the mode is the 8 bytes 40 bytes
# into each 60-byte header, the size the 10 bytes 48 bytes in.
function(deb_members_as_0644 deb)
  set(mode_file "${CPACK_TOPLEVEL_DIRECTORY}/ar-member-mode")
  file(WRITE "${mode_file}" "100644  ")
  file(SIZE "${deb}" deb_size)
  set(header 8)
  while(header LESS deb_size)
    overwrite("${deb}" ${header}+40 8 "${mode_file}")
    math(EXPR size_at "${header} + 48")
    file(READ "${deb}" size OFFSET ${size_at} LIMIT 10)
    string(STRIP "${size}" size)
    math(EXPR header "${header} + 60 + ${size} + ${size} % 2")
  endwhile()
endfunction()

# The owner is kept in the Info-ZIP Unix extra field (id 0x7875: version,
# size and bytes of the user id, size and bytes of the group id), in every
# entry's local header and again in the central directory.
function(zip_extra_owner_as_root zip extra_start extra_length)
  math(EXPR extra_end "${extra_start} + ${extra_length}")
  set(field ${extra_start})
  while(field LESS extra_end)
    read_number("${zip}" ${field} 2 id)
    read_number("${zip}" ${field}+2 2 length)
    if(id EQUAL 0x7875)
      math(EXPR uid_size_at "${field} + 5")
      read_number("${zip}" ${uid_size_at} 1 uid_size)
      overwrite("${zip}" ${uid_size_at}+1 ${uid_size} /dev/zero)
      math(EXPR gid_size_at "${uid_size_at} + 1 + ${uid_size}")
      read_number("${zip}" ${gid_size_at} 1 gid_size)
      overwrite("${zip}" ${gid_size_at}+1 ${gid_size} /dev/zero)
    endif()
    math(EXPR field "${field} + 4 + ${length}")
  endwhile()
endfunction()

function(zip_owners_as_root zip)
  file(SIZE "${zip}" zip_size)
  # The end record, without a comment, is the last 22 bytes.
  math(EXPR end_record "${zip_size} - 22")
  read_number("${zip}" ${end_record}+10 2 entry_count)
  read_number("${zip}" ${end_record}+16 4 central_entry)
  foreach(i RANGE 1 ${entry_count})
    read_number("${zip}" ${central_entry}+28 2 name_length)
    read_number("${zip}" ${central_entry}+30 2 extra_length)
    read_number("${zip}" ${central_entry}+32 2 comment_length)
    read_number("${zip}" ${central_entry}+42 4 local_header)
    math(EXPR extra_start "${central_entry} + 46 + ${name_length}")
    zip_extra_owner_as_root("${zip}" ${extra_start} ${extra_length})
    read_number("${zip}" ${local_header}+26 2 local_name_length)
    read_number("${zip}" ${local_header}+28 2 local_extra_length)
    math(EXPR local_extra_start "${local_header} + 30 + ${local_name_length}")
    zip_extra_owner_as_root("${zip}" ${local_extra_start} ${local_extra_length})
    math(EXPR central_entry "${extra_start} + ${extra_length} + ${comment_length}")
  endforeach()
endfunction()

# cpack's tarball names the building user as the owner of every file; GNU
# tar names root, with the dates and order that SOURCE_DATE_EPOCH and the
# names give.
function(tarball_owned_by_root tarball)
  execute_process(COMMAND tar --version OUTPUT_VARIABLE tar_version ERROR_QUIET)
  if(NOT tar_version MATCHES "GNU tar")
    message(STATUS "${tarball} keeps the building user as its owner: no GNU tar here")
    return()
  endif()
  get_filename_component(top "${CPACK_TEMPORARY_DIRECTORY}" NAME)
  get_filename_component(parent "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY)
  set(options --sort=name --format=gnu --owner=0 --group=0 --numeric-owner --mode=u+w,go-w)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    list(APPEND options "--mtime=@$ENV{SOURCE_DATE_EPOCH}")
  endif()
  execute_process(COMMAND tar --create ${options} --file=- -C "${parent}" "${top}"
                  COMMAND gzip -9n
                  OUTPUT_FILE "${tarball}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Could not pack ${tarball} again")
  endif()
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.deb$")
    deb_members_as_0644("${package}")
  elseif(package MATCHES "\\.zip$")
    zip_owners_as_root("${package}")
  elseif(package MATCHES "\\.tar\\.gz$")
    tarball_owned_by_root("${package}")
  endif()
endforeach()
