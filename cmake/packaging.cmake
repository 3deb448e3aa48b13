# What `cmake --install` and `cpack` put where.  Linux gets a .deb and a
# .tar.gz, macOS and the BSDs a .tar.gz, Windows a .zip; the version comes
# from project() alone, and every date in them from SOURCE_DATE_EPOCH when it
# is set, so the same commit always packs to the same bytes.

include(GNUInstallDirs)

# A .deb's maintainer is whoever builds and hands it out, and Debian wants
# a name and an address that reaches them: given here, or as Debian's own
# tools take it from DEBFULLNAME and DEBEMAIL.  Without one no .deb is made,
# rather than one that names an address nobody reads.
set(EINTAUCHTIEFE_MAINTAINER "" CACHE STRING "The .deb's maintainer, as 'Name <address>' (default: DEBFULLNAME and DEBEMAIL)")
set(maintainer_form "^[^<>,@]*[^<>,@ ] <[^<> @]+@[^<> @]+>$")
set(deb_maintainer "${EINTAUCHTIEFE_MAINTAINER}")
if(deb_maintainer AND NOT deb_maintainer MATCHES "${maintainer_form}")
  message(FATAL_ERROR "EINTAUCHTIEFE_MAINTAINER must be 'Name <address>', not '${deb_maintainer}'")
endif()
if(NOT deb_maintainer AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  set(deb_address "$ENV{DEBEMAIL}")
  set(deb_name "$ENV{DEBFULLNAME}")
  # DEBEMAIL may carry the name too, which DEBFULLNAME overrides.
  if(deb_address MATCHES "^(.*[^ ]) +<(.*)>$")
    set(deb_address "${CMAKE_MATCH_2}")
    if(deb_name STREQUAL "")
      set(deb_name "${CMAKE_MATCH_1}")
    endif()
  endif()
  # DEBEMAIL is there for Debian's other tools too: one without a name must
  # not stop a build that wants no .deb.
  if("${deb_name} <${deb_address}>" MATCHES "${maintainer_form}")
    set(deb_maintainer "${deb_name} <${deb_address}>")
  endif()
endif()
set(make_deb FALSE)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  if(deb_maintainer)
    set(make_deb TRUE)
  else()
    message(STATUS "No .deb, only the tarball: a .deb needs its maintainer's name and address "
                   "(-DEINTAUCHTIEFE_MAINTAINER=\"Name <address>\", or DEBFULLNAME and DEBEMAIL)")
  endif()
endif()
set(packaging_dir ${CMAKE_CURRENT_LIST_DIR}/../packaging)
set(generated_dir ${CMAKE_BINARY_DIR}/packaging)

# A manual page names no address that nobody reads: without one configured,
# it sends the user to whoever gave them the program.
set(EINTAUCHTIEFE_BUG_REPORTS "" CACHE STRING "Where the manual page asks for bug reports (an address or a web page)")
if(EINTAUCHTIEFE_BUG_REPORTS)
  set(bug_reports_text "Fehler melden Sie bitte an\n${EINTAUCHTIEFE_BUG_REPORTS}.")
elseif(deb_maintainer)
  # Whoever builds and hands out the .deb answers for it.
  set(bug_reports_text "Fehler melden Sie bitte an den, der dieses Paket gebaut hat:\n${deb_maintainer}.")
else()
  set(bug_reports_text "Fehler melden Sie bitte dort, woher Sie das Programm haben:\n"
                       "bei einem Paket Ihrer Distribution über deren Fehlerverfolgung,\n"
                       "sonst bei dem, der es Ihnen gegeben hat.")
  string(JOIN "" bug_reports_text ${bug_reports_text})
endif()

# A program that carries libraries in it carries their notices too: the
# linker's map names every library file it took, and after each link the
# copyright files of the Debian packages they came from are gathered into
# NOTICES, which the tarball and the zip carry.  The .deb says the same in
# its copyright file.  Only where dpkg knows those files.
find_program(EINTAUCHTIEFE_DPKG_QUERY dpkg-query)
option(EINTAUCHTIEFE_NOTICES "Gather the notices of the libraries linked into the program from Debian's packages" ON)
set(gather_notices FALSE)
if(EINTAUCHTIEFE_NOTICES AND EINTAUCHTIEFE_DPKG_QUERY AND NOT APPLE
   AND (eintauchtiefe_linked_statically OR WIN32))
  # Not every linker writes a map: Zig's refuses -Map.
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-Wl,-Map=${CMAKE_BINARY_DIR}/CMakeFiles/map-probe.map" EINTAUCHTIEFE_LINKER_WRITES_MAP)
  if(EINTAUCHTIEFE_LINKER_WRITES_MAP)
    set(gather_notices TRUE)
  else()
    message(STATUS "No NOTICES of the linked libraries: this linker writes no map (-Map) to name them")
  endif()
endif()
if(gather_notices)
  set(notices_file ${generated_dir}/NOTICES)
  set(notices_for_windows OFF)
  if(WIN32)
    set(notices_file ${generated_dir}/NOTICES.txt)
    set(notices_for_windows ON)
  endif()
  target_link_options(eintauchtiefe PRIVATE "-Wl,-Map=${CMAKE_BINARY_DIR}/eintauchtiefe.map")
  add_custom_command(TARGET eintauchtiefe POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -DMAP=${CMAKE_BINARY_DIR}/eintauchtiefe.map -DOUTPUT=${notices_file}
                             -DLIBRARIES=${CMAKE_BINARY_DIR}/linked_libraries.tsv
                             -DVERSION=${PROJECT_VERSION} -DWINDOWS=${notices_for_windows}
                             -DEINTAUCHTIEFE_TARGET_ROOT=${EINTAUCHTIEFE_TARGET_ROOT}
                             -P ${CMAKE_CURRENT_LIST_DIR}/notices.cmake
                     VERBATIM)
endif()

# string(TIMESTAMP) takes SOURCE_DATE_EPOCH into account by itself.
string(TIMESTAMP man_page_date "%Y-%m-%d" UTC)
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)

# Debian wants manual pages and changelogs compressed to the utmost, and
# with no name or time in the gzip header, so the bytes depend on the text
# alone.
function(compress_when_built target name)
  add_custom_command(OUTPUT ${generated_dir}/${name}.gz
                     COMMAND gzip -9nc ${name} > ${name}.gz
                     DEPENDS ${generated_dir}/${name}
                     WORKING_DIRECTORY ${generated_dir}
                     VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${generated_dir}/${name}.gz)
endfunction()

# Every folder that `cmake --install` makes is 0755 whatever the umask of
# whoever installs: a umask of 077 would otherwise give 0700 folders.  cpack
# makes its staging folders itself, which cmake/standard_modes.cmake mends
# for the packages.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  # A Windows user unpacks the zip and finds the program, the licence and a
  # German readme side by side, as text that Notepad shows line by line.
  install(TARGETS eintauchtiefe RUNTIME DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_SYSTEM_NAME windows-x86)
  else()
    set(CPACK_SYSTEM_NAME windows-x64)
  endif()
  # Explorer's "Extract all" makes a folder named for the zip: the files go
  # straight into it, not into a second folder of the same name.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(windows_zip_name "eintauchtiefe-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME}.zip")
  # Signed, where the release is given a certificate, once stripped.
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/authenticode.cmake)
  # LIESMICH.txt names the signer whom Explorer must show, from the
  # certificate that the release signs with, and says how long the
  # signature holds.
  set(authenticode_signature_text "")
  if(NOT "$ENV{EINTAUCHTIEFE_AUTHENTICODE_CERT}" STREQUAL "")
    execute_process(COMMAND openssl x509 -noout -subject -enddate -nameopt utf8,sep_multiline,space_eq
                            -in "$ENV{EINTAUCHTIEFE_AUTHENTICODE_CERT}"
                    OUTPUT_VARIABLE certificate_text RESULT_VARIABLE unreadable ERROR_QUIET)
    if(unreadable OR NOT certificate_text MATCHES "CN = ([^\n]+)")
      message(FATAL_ERROR "Cannot read the signer's name from $ENV{EINTAUCHTIEFE_AUTHENTICODE_CERT}")
    endif()
    set(signer "${CMAKE_MATCH_1}")
    set(months_of_openssl Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    string(REGEX MATCH "notAfter=([A-Za-z]+) +([0-9]+) [0-9:]+ ([0-9]+)" end "${certificate_text}")
    # As a German reader writes a date: 5.1.2027.
    list(FIND months_of_openssl "${CMAKE_MATCH_1}" month_index)
    math(EXPR month "${month_index} + 1")
    set(expiry "${CMAKE_MATCH_2}.${month}.${CMAKE_MATCH_3}")
    set(authenticode_signature_text
        "Als Signaturgeber muss dort \"${signer}\" stehen;\nsteht dort ein anderer Name, stammt das Programm nicht von uns.\n")
    if("$ENV{EINTAUCHTIEFE_AUTHENTICODE_TIMESTAMP}" STREQUAL "")
      string(APPEND authenticode_signature_text
             "Die Signatur trägt keinen Zeitstempel: Nach dem Ablauf des\n"
             "Zertifikats (${expiry}) zeigt Windows sie nicht mehr als gültig an,\n"
             "obwohl das Programm dasselbe bleibt; prüfen Sie es dann über die\n"
             "Prüfsumme.\n")
    else()
      string(APPEND authenticode_signature_text
             "Die Signatur trägt einen Zeitstempel und bleibt darum auch nach dem\n"
             "Ablauf des Zertifikats (${expiry}) gültig.\n")
    endif()
  endif()
  configure_file(LICENSE ${generated_dir}/LICENSE.txt NEWLINE_STYLE CRLF)
  # CR LF for every line, those of the signature's text too.
  configure_file(${packaging_dir}/LIESMICH.txt ${generated_dir}/LIESMICH.lf.txt @ONLY NEWLINE_STYLE LF)
  file(READ ${generated_dir}/LIESMICH.lf.txt liesmich)
  file(CONFIGURE OUTPUT ${generated_dir}/LIESMICH.txt CONTENT "${liesmich}" @ONLY NEWLINE_STYLE DOS)
  install(FILES ${generated_dir}/LICENSE.txt ${generated_dir}/LIESMICH.txt DESTINATION .)
  if(gather_notices)
    install(FILES ${notices_file} DESTINATION .)
  endif()
else()
  install(TARGETS eintauchtiefe RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  configure_file(man/eintauchtiefe.1.in ${generated_dir}/eintauchtiefe.1 @ONLY)
  compress_when_built(manual_page eintauchtiefe.1)
  install(FILES ${generated_dir}/eintauchtiefe.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # Where engravers look for it: the desktop's application menu opens it in
  # a terminal window, with its icon, and software centres list it.
  install(FILES ${packaging_dir}/eintauchtiefe.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
  # The release entry is NEWS.md's for this version, its list as AppStream's.
  file(READ NEWS.md news)
  string(REGEX MATCH "\n## ${PROJECT_VERSION}\n\n([^\n]+)\n" first_line "${news}")
  set(release_news "        <p>${CMAKE_MATCH_1}</p>")
  configure_file(${packaging_dir}/eintauchtiefe.metainfo.xml.in ${generated_dir}/eintauchtiefe.metainfo.xml @ONLY)
  install(FILES ${generated_dir}/eintauchtiefe.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
  find_program(EINTAUCHTIEFE_PYTHON3 python3)
  if(EINTAUCHTIEFE_PYTHON3)
    # Drawn by the script that draws the Windows icon, from the same shapes.
    set(hicolor_dir ${generated_dir}/hicolor)
    add_custom_command(OUTPUT ${hicolor_dir}/scalable/apps/eintauchtiefe.svg
                       COMMAND ${EINTAUCHTIEFE_PYTHON3} ${PROJECT_SOURCE_DIR}/packaging/icon.py --hicolor ${hicolor_dir}
                       DEPENDS ${PROJECT_SOURCE_DIR}/packaging/icon.py VERBATIM)
    add_custom_target(desktop_icons ALL DEPENDS ${hicolor_dir}/scalable/apps/eintauchtiefe.svg)
    install(DIRECTORY ${hicolor_dir} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons)
  else()
    message(STATUS "The desktop entry gets no icon: python3 is missing (Debian/Ubuntu: python3)")
  endif()
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)
  if(gather_notices)
    install(FILES ${notices_file} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)
  endif()

  if(make_deb)
    # Debian's own files: the licence in its machine-readable copyright format
    # (which makes a separate LICENSE redundant there), a changelog, and the
    # lintian tags that are wrong here, each with its reason.
    file(STRINGS LICENSE licence_lines)
    set(licence_text "")
    foreach(line IN LISTS licence_lines)
      if(line STREQUAL "")
        set(line ".")
      endif()
      string(APPEND licence_text " ${line}\n")
    endforeach()
    set(copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: eintauchtiefe

Files: *
Copyright: 2026 The eintauchtiefe developers
License: Expat
")
    set(overrides_sources ${packaging_dir}/lintian-overrides)
    if(eintauchtiefe_linked_statically)
      # The libraries linked into the program come with their own licences.
      file(READ ${packaging_dir}/copyright-linked-libraries linked_libraries)
      file(READ ${packaging_dir}/copyright-linked-licences linked_licences)
      string(APPEND copyright "${linked_libraries}\nLicense: Expat\n${licence_text}${linked_licences}")
      if(eintauchtiefe_linked_as_static_pie)
        list(APPEND overrides_sources ${packaging_dir}/lintian-overrides-static-pie)
      else()
        list(APPEND overrides_sources ${packaging_dir}/lintian-overrides-static)
      endif()
      include(${CMAKE_CURRENT_LIST_DIR}/built_using.cmake)
      debian_built_using(built_using)
    else()
      string(APPEND copyright "${licence_text}")
    endif()
    file(WRITE ${generated_dir}/copyright "${copyright}")
    set(overrides "")
    foreach(source IN LISTS overrides_sources)
      file(READ ${source} part)
      string(APPEND overrides "${part}")
    endforeach()
    file(WRITE ${generated_dir}/lintian-overrides "${overrides}")
    # Debian's changelog, and the project's NEWS.md as the upstream one.
    configure_file(${packaging_dir}/changelog.in ${generated_dir}/changelog.Debian @ONLY)
    compress_when_built(debian_changelog changelog.Debian)
    configure_file(NEWS.md ${generated_dir}/changelog COPYONLY)
    compress_when_built(upstream_changelog changelog)
    install(FILES ${generated_dir}/copyright ${generated_dir}/changelog.Debian.gz ${generated_dir}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/eintauchtiefe COMPONENT debian EXCLUDE_FROM_ALL)
    install(FILES ${generated_dir}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
            RENAME eintauchtiefe COMPONENT debian EXCLUDE_FROM_ALL)
  endif()

  # Debian's names for the processors engravers' computers have.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(debian_architecture amd64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(debian_architecture arm64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    set(debian_architecture armhf)
  else()
    set(debian_architecture ${CMAKE_SYSTEM_PROCESSOR})
  endif()
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(CPACK_GENERATOR TGZ)
    if(make_deb)
      set(CPACK_GENERATOR DEB TGZ)
    endif()
    set(CPACK_SYSTEM_NAME linux-${debian_architecture})
  elseif(APPLE)
    # No .deb off Linux, and a tarball named for the system it is for.
    set(CPACK_GENERATOR TGZ)
    set(CPACK_SYSTEM_NAME macos-${CMAKE_SYSTEM_PROCESSOR})
  else()
    set(CPACK_GENERATOR TGZ)
    string(TOLOWER "${CMAKE_SYSTEM_NAME}-${debian_architecture}" CPACK_SYSTEM_NAME)
  endif()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${debian_architecture})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  if(built_using)
    # CPack has no variable for this field: it follows Priority on a line
    # of its own.
    string(APPEND CPACK_DEBIAN_PACKAGE_PRIORITY "\nBuilt-Using: ${built_using}")
  endif()
  if(NOT eintauchtiefe_linked_statically)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
  # cpack puts CPACK_PACKAGE_DESCRIPTION_SUMMARY on the first line itself.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Asks, in German, for the wanted engraving width in millimetres and for the
full tip angle of the graver in degrees, and shows how deep the graver must
plunge, with two decimals. The answer stays on the screen until a key is
pressed at the terminal.")
endif()
# The .deb takes Debian's files, the tarball the plain licence.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package_contents.cmake)

set(CPACK_PACKAGE_NAME eintauchtiefe)
set(CPACK_PACKAGE_VENDOR "The eintauchtiefe developers")
set(CPACK_PACKAGE_CONTACT "${deb_maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "plunge depth of a V-shaped engraving graver")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Beside each package, its SHA-256 sum in the form that `sha256sum -c` reads.
set(CPACK_PACKAGE_CHECKSUM SHA256)
# What the builder's umask and user put into the packages is taken out
# again once each is made.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/same_bytes.cmake)
list(APPEND CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/standard_modes.cmake)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
