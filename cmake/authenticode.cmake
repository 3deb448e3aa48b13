# Run by cpack once it has put the Windows program into its staging folder,
# before it packs the zip: signs the program there with Authenticode, when
# EINTAUCHTIEFE_AUTHENTICODE_CERT and EINTAUCHTIEFE_AUTHENTICODE_KEY name the
# code-signing certificate (with its chain) and its key as PEM files.  The
# signature's time is SOURCE_DATE_EPOCH, so that the same commit signs to the
# same bytes, or the certificate's start where that is later
# (packaging/authenticode_time.sh); EINTAUCHTIEFE_AUTHENTICODE_TIMESTAMP may name an RFC 3161
# timestamp server, whose countersignature keeps the signature valid after the
# certificate expires, and whose time then differs from one signing to the
# next.  Without its signature (`osslsigncode remove-signature`) the program
# is the unsigned build's.

set(certificate "$ENV{EINTAUCHTIEFE_AUTHENTICODE_CERT}")
set(key "$ENV{EINTAUCHTIEFE_AUTHENTICODE_KEY}")
if(certificate STREQUAL "" AND key STREQUAL "")
  return()
endif()
if(certificate STREQUAL "" OR key STREQUAL "")
  message(FATAL_ERROR "Authenticode needs both EINTAUCHTIEFE_AUTHENTICODE_CERT and EINTAUCHTIEFE_AUTHENTICODE_KEY")
endif()
find_program(OSSLSIGNCODE osslsigncode)
if(NOT OSSLSIGNCODE)
  message(FATAL_ERROR "Signing the Windows program needs osslsigncode (Debian/Ubuntu: osslsigncode)")
endif()
set(time_option "")
if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  execute_process(COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../packaging/authenticode_time.sh" "${certificate}"
                  RESULT_VARIABLE failed OUTPUT_VARIABLE signing_time ERROR_VARIABLE said
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    message(FATAL_ERROR "No time to sign at: ${said}")
  endif()
  set(time_option -time "${signing_time}")
endif()
set(timestamp_option "")
if(NOT "$ENV{EINTAUCHTIEFE_AUTHENTICODE_TIMESTAMP}" STREQUAL "")
  set(timestamp_option -ts "$ENV{EINTAUCHTIEFE_AUTHENTICODE_TIMESTAMP}")
endif()
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.exe")
if(NOT programs)
  message(FATAL_ERROR "No program to sign in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(program IN LISTS programs)
  # osslsigncode writes no file that is there already.
  file(REMOVE "${program}.signed")
  execute_process(COMMAND ${OSSLSIGNCODE} sign -certs "${certificate}" -key "${key}" -h sha256
                          -n "eintauchtiefe" ${time_option} ${timestamp_option} -in "${program}" -out "${program}.signed"
                  RESULT_VARIABLE failed OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(failed)
    message(FATAL_ERROR "osslsigncode could not sign ${program}: ${said}")
  endif()
  file(RENAME "${program}.signed" "${program}")
  # osslsigncode made the file with the builder's umask: the mode that
  # install gave it goes back, so that the zip is the same for every builder.
  file(CHMOD "${program}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                      WORLD_READ WORLD_EXECUTE)
endforeach()
