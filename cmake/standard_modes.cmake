# Run by cpack once it has put the files into its staging folder, before it
# packs them: cpack makes that folder and the folders in it with the umask of
# whoever builds, so under 077 every folder of a package would be 0700.
# Folders become 0755, and files 0755 where their owner may run them and
# 0644 otherwise, so that every builder's packages are the same bytes and
# unpack as Debian's policy has them.

set(staging "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
if(NOT IS_DIRECTORY "${staging}")
  message(FATAL_ERROR "No staging folder at ${staging}")
endif()
set(folder_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${staging}/*")
foreach(entry IN LISTS entries ITEMS "${staging}")
  if(IS_SYMLINK "${entry}")
    continue()
  elseif(IS_DIRECTORY "${entry}")
    file(CHMOD "${entry}" PERMISSIONS ${folder_mode})
  else()
    execute_process(COMMAND test -x "${entry}" RESULT_VARIABLE not_executable)
    if(not_executable)
      file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    else()
      file(CHMOD "${entry}" PERMISSIONS ${folder_mode})
    endif()
  endif()
endforeach()
