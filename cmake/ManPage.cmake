# sonavel_man_page(NAME): data/man/NAME.1 installed compressed (share/man/man1/NAME.1.gz), as Debian's policy and
# man itself have it; made again whenever the page changes.
function(sonavel_man_page name)
  set(page ${CMAKE_SOURCE_DIR}/data/man/${name}.1)
  set(packed ${CMAKE_BINARY_DIR}/man/${name}.1.gz)
  add_custom_command(OUTPUT ${packed} COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                     COMMAND sh -c "gzip -9 -n -c '${page}' > '${packed}'" DEPENDS ${page} VERBATIM)
  add_custom_target(man_${name} ALL DEPENDS ${packed})
  install(FILES ${packed} DESTINATION share/man/man1)
endfunction()
