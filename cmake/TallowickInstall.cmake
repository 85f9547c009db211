# What `cmake --install` puts where, and the Debian package built from it with `cpack -G DEB`.
# Included after every program's folder, so the rules for a program that is not built yet
# (the control panel) apply as soon as its target exists.

set(TALLOWICK_PROGRAMS tallowick zelt)
if(TARGET tkcontrol)
  list(APPEND TALLOWICK_PROGRAMS tkcontrol)
endif()
install(TARGETS ${TALLOWICK_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(TALLOWICK_PACKAGE_MAINTAINER "The Tallowick developers <tallowick-devel@example.org>"
  CACHE STRING "Name and address of whoever builds and answers for the Debian package")

# Manual pages and the changelog are installed compressed as Debian wants them: gzip -9n, so
# the same sources give the same bytes (no name, no time in the header).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(compressed_docs)
function(tallowick_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${GZIP_PROGRAM} -9n -c ${source} > ${output}
    DEPENDS ${source} VERBATIM)
  set(compressed_docs ${compressed_docs} ${output} PARENT_SCOPE)
endfunction()

set(packaging_out ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${packaging_out})
foreach(program IN LISTS TALLOWICK_PROGRAMS)
  if(EXISTS ${packaging}/man/${program}.1)
    tallowick_gzip(${packaging}/man/${program}.1 ${packaging_out}/${program}.1.gz)
    install(FILES ${packaging_out}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
configure_file(${packaging}/changelog.in ${packaging_out}/changelog @ONLY)
tallowick_gzip(${packaging_out}/changelog ${packaging_out}/changelog.gz)
add_custom_target(tallowick_compressed_docs ALL DEPENDS ${compressed_docs})

# Desktop entries and icons for the two windowed programs a user starts.
foreach(program IN ITEMS tallowick tkcontrol)
  if(TARGET ${program})
    install(FILES ${packaging}/${program}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${packaging}/icons/${program}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    install(FILES ${packaging}/icons/${program}-48.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps
      RENAME ${program}.png)
  endif()
endforeach()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${packaging}/copyright ${packaging_out}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The user service names the program by its installed path. The prefix is only known at install
# time (cpack installs this build again under /usr), so the unit is written then.
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(TALLOWICK_BINDIR \"\${prefix}/${CMAKE_INSTALL_BINDIR}\")
  set(TALLOWICK_DOCDIR \"\${prefix}/${CMAKE_INSTALL_DOCDIR}\")
  set(unit \"\$ENV{DESTDIR}\${prefix}/lib/systemd/user/tallowick@.service\")
  message(STATUS \"Installing: \${unit}\")
  configure_file(\"${packaging}/tallowick@.service.in\" \"\${unit}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${prefix}/lib/systemd/user/tallowick@.service\")
")

set(CPACK_PACKAGE_NAME tallowick)
set(CPACK_PACKAGE_VERSION ${TALLOWICK_RELEASE})
set(CPACK_PACKAGE_VENDOR "The Tallowick developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps a dedicated game server alive")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TALLOWICK_PACKAGE_MAINTAINER}")
# It supervises servers; the games themselves come from their own packages.
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "tallowick supervises one server from its instance folder: it starts it,
checks it every few seconds and brings it back when it dies, freezes, shows
an error dialog or stops answering its game's status query. It runs with a
window or headless, and as a systemd user service (tallowick@.service).
tkcontrol is the control panel of the instances below one home folder, zelt
a mock game server to try it out with.

Licence: MIT.")
# dpkg-shlibdeps finds the Qt 6 and xcb libraries the programs link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "openarena-server")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
