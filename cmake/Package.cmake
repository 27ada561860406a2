# What the Debian package (scripts/package.sh) holds beyond the install: the copyright and the changelog (a native
# package's changelog.gz, compressed as Debian's policy has it), in share/doc/sonavel.
set(SONAVEL_DOC_DIR share/doc/sonavel)
configure_file(${CMAKE_SOURCE_DIR}/data/debian/copyright ${CMAKE_BINARY_DIR}/debian/copyright COPYONLY)
configure_file(${CMAKE_SOURCE_DIR}/data/debian/changelog ${CMAKE_BINARY_DIR}/debian/changelog COPYONLY)
execute_process(COMMAND gzip -9 -n -f ${CMAKE_BINARY_DIR}/debian/changelog COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${CMAKE_BINARY_DIR}/debian/copyright DESTINATION ${SONAVEL_DOC_DIR})
install(FILES ${CMAKE_BINARY_DIR}/debian/changelog.gz DESTINATION ${SONAVEL_DOC_DIR} RENAME changelog.gz)
