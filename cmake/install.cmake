# `cmake --install build [--prefix DIR]`: the programs, the viewer's desktop entry and icon, and a
# man page for each program, made at build time from the program's own --help text.
include(GNUInstallDirs)

set(zavel_man_pages)

# Installs `program` with its man page: `summary` is the page's one-line description, the
# optional further argument `usage` adds the `help COMMAND` text of each command its usage lists.
function(zavel_install_program program summary)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # A cross-built program cannot run here to say its --help: no man page then (Windows has none).
  if(CMAKE_CROSSCOMPILING)
    return()
  endif()
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  string(REPLACE ";" "," commands "${ARGN}")
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program} "-DSUMMARY=${summary}"
            -DVERSION=${PROJECT_VERSION} "-DCOMMANDS=${commands}" -DOUT=${page}
            -P ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
    DEPENDS ${program} ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
    COMMENT "Man page of ${program}"
    VERBATIM)
  set(zavel_man_pages ${zavel_man_pages} ${page} PARENT_SCOPE)
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

zavel_install_program(zaveldumper "extract the models of an archive image as Bundles")
zavel_install_program(zavel "inspect, export, draw and pack model files, Bundles and animation sets" usage)
zavel_install_program(zavelsample "write the built-in sample archive image")
zavel_install_program(zavelmkimage "write a generated archive image for trying out and benchmarks")
if(ZAVEL_GUI)
  zavel_install_program(zavelviewer "show a skinned, animated model or Bundle in 3D")
  install(FILES ${PROJECT_SOURCE_DIR}/programs/viewer/app/zavelviewer.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/programs/viewer/app/zavelviewer.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
add_custom_target(zavel_man_pages ALL DEPENDS ${zavel_man_pages})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
