# SPDX-License-Identifier: ISC
# The files a Debian package carries besides the programs (manual pages, changelog, copyright,
# examples) and the CPack settings that make it: cpack -G DEB in the build folder.

set(QUILLMOOR_MAINTAINER "Quillmoor maintainers <maintainers@quillmoor.example.org>"
  CACHE STRING "The package's maintainer, as \"Name <address>\"")

# Manual pages and the changelog compressed as Debian wants them: gzip -9, no name or time.
find_program(QUILLMOOR_GZIP gzip REQUIRED)
set(package_folder ${CMAKE_BINARY_DIR}/package)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${package_folder}/changelog.in @ONLY)
set(compressed)
foreach(source IN ITEMS
    ${PROJECT_SOURCE_DIR}/docs/quillmoor.1
    ${PROJECT_SOURCE_DIR}/docs/quillmoor-cli.1
    ${package_folder}/changelog.in)
  get_filename_component(name ${source} NAME)
  string(REGEX REPLACE "\\.in$" "" name ${name})
  add_custom_command(OUTPUT ${package_folder}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${package_folder}/${name}
    COMMAND ${QUILLMOOR_GZIP} -9nf ${package_folder}/${name}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND compressed ${package_folder}/${name}.gz)
endforeach()
add_custom_target(quillmoor_package_files ALL DEPENDS ${compressed})

set(doc_folder ${CMAKE_INSTALL_DATADIR}/doc/quillmoor)
install(FILES ${package_folder}/quillmoor.1.gz ${package_folder}/quillmoor-cli.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${package_folder}/changelog.gz ${CMAKE_CURRENT_LIST_DIR}/copyright
  DESTINATION ${doc_folder})
install(FILES ${PROJECT_SOURCE_DIR}/samples/dslwp_sample.txt ${PROJECT_SOURCE_DIR}/samples/beacons.txt
  ${PROJECT_SOURCE_DIR}/samples/limits.ini
  DESTINATION ${doc_folder}/examples)
# The shared history's schema, which quillmoor-cli history-admin runs, for administrators.
install(FILES ${PROJECT_SOURCE_DIR}/share/postgresql-history.sql
  ${PROJECT_SOURCE_DIR}/share/postgresql-history-2.sql
  DESTINATION ${CMAKE_INSTALL_DATADIR}/quillmoor)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmoor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUILLMOOR_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "telemetry viewer for the DSLWP lunar satellite")
# CPack puts the summary above this as the description's first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quillmoor reads the plain-text telemetry log of a DSLWP receiver and the
JT4G beacon lines of a weak-signal decoder, turns 163 telemetry channels
into engineering units and shows them on tabs, with a trend chart of any
channel over all records. It saves the captured frames as a hexdump text
and as binary records, and the window as a PNG picture.
.
quillmoor-cli runs the same parser and decoder without a window and
prints JSON Lines, channel texts, frame exports or CSV files.")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from the programs (dpkg-shlibdeps); the window's font does not.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The programs are compiled for their installed places: package what was configured.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
