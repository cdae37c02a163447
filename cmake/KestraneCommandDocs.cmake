# Man pages and bash completion of the kestrane command, made at build time from the command's own
# --help (packaging/command-docs.sh), so that they follow every change to its subcommands and
# options. One page for the command and one per subcommand (kestrane-render(1) and so on), and
# kestrane-templates(7) from the template language's reference, docs/templates.md.
set(KESTRANE_DOCS_DIR ${CMAKE_BINARY_DIR}/command-docs)
add_custom_command(
  OUTPUT ${KESTRANE_DOCS_DIR}/stamp
  COMMAND bash ${CMAKE_SOURCE_DIR}/packaging/command-docs.sh $<TARGET_FILE:kestrane_cli>
    ${KESTRANE_DOCS_DIR} ${PROJECT_VERSION} ${CMAKE_SOURCE_DIR}/docs/templates.md
  COMMAND ${CMAKE_COMMAND} -E touch ${KESTRANE_DOCS_DIR}/stamp
  DEPENDS kestrane_cli kestrane_server_cli ${CMAKE_SOURCE_DIR}/packaging/command-docs.sh
    ${CMAKE_SOURCE_DIR}/docs/templates.md
  COMMENT "Man pages and bash completion from kestrane --help"
  VERBATIM)
add_custom_target(kestrane_command_docs ALL DEPENDS ${KESTRANE_DOCS_DIR}/stamp)

install(DIRECTORY ${KESTRANE_DOCS_DIR}/man1 ${KESTRANE_DOCS_DIR}/man7 DESTINATION ${CMAKE_INSTALL_MANDIR})
# Where bash-completion loads completions on demand.
install(FILES ${KESTRANE_DOCS_DIR}/completion/kestrane
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
