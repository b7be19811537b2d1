# Helpers for the install rules of the programs.

find_program(DAHDIT_GZIP gzip REQUIRED)

# Installs a manual page compressed, as Debian keeps them; -n leaves the
# time stamp out, so the package is the same from one build to the next.
function(dahdit_install_manpage source section)
  get_filename_component(name ${source} NAME)
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${DAHDIT_GZIP} -9nc ${CMAKE_CURRENT_SOURCE_DIR}/${source} > ${compressed}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source}
    VERBATIM)
  add_custom_target(manpage_${name} ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()

# A command-line program: the binary, its manual page and its bash
# completion, installed where bash-completion looks for it by name.
function(dahdit_install_program target manpage completion)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  dahdit_install_manpage(${manpage} 1)
  install(FILES ${completion}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    RENAME ${target})
endfunction()
