# What `cmake --install` puts where (GNU layout; the Debian package uses the
# prefix /usr): the programs, the helper beside them in libexec, the desktop
# entry with its icons, the sample settings, the manual pages and the
# package's documentation files.
include(GNUInstallDirs)

set(CORVANE_DATA_DIR ${CMAKE_INSTALL_DATADIR}/corvane)

install(TARGETS corvane-probe corvane-status RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET corvane)
  install(TARGETS corvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS corvane-helper RUNTIME DESTINATION ${CORVANE_HELPER_DIR})

# The sample settings a desktop start copies into the user's config folder.
install(FILES ${CMAKE_SOURCE_DIR}/share/Corvane.ini DESTINATION ${CORVANE_DATA_DIR})
# i2c-dev at every boot: the SMBus adapters' device files, where a kernel driver owns the controller.
install(FILES ${CMAKE_SOURCE_DIR}/share/modules-load.d/corvane.conf DESTINATION ${CORVANE_MODULES_LOAD_DIR})
# The same place seen from the build tree (build/app/corvane finds
# build/share/corvane/Corvane.ini as an installed program finds its own).
configure_file(${CMAKE_SOURCE_DIR}/share/Corvane.ini ${CMAKE_BINARY_DIR}/share/corvane/Corvane.ini COPYONLY)

install(FILES ${CMAKE_SOURCE_DIR}/share/corvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The icon: the drawing itself, and bitmaps rendered from it for the themes and
# docks that take only those.
set(CORVANE_ICON_SVG ${CMAKE_SOURCE_DIR}/share/icons/corvane.svg)
install(FILES ${CORVANE_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
find_program(CORVANE_CONVERT convert)
if(CORVANE_CONVERT)
  set(CORVANE_ICON_PNGS)
  foreach(side 16 22 24 32 48 64 128 256)
    set(png ${CMAKE_BINARY_DIR}/share/icons/${side}x${side}/corvane.png)
    # The drawing is 128 units wide: render it at the density that makes it
    # `side` pixels, no timestamps in the file.
    math(EXPR density "72 * ${side} / 128")
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/share/icons/${side}x${side}
      COMMAND ${CORVANE_CONVERT} -background none -density ${density} ${CORVANE_ICON_SVG}
              -resize ${side}x${side} -depth 8 -strip ${png}
      DEPENDS ${CORVANE_ICON_SVG} VERBATIM)
    list(APPEND CORVANE_ICON_PNGS ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${side}x${side}/apps)
  endforeach()
  add_custom_target(corvane_icons ALL DEPENDS ${CORVANE_ICON_PNGS})
else()
  message(WARNING "ImageMagick's convert not found: only the scalable icon is installed")
endif()

# Manual pages, compressed without timestamps as Debian wants them.
find_program(CORVANE_GZIP gzip REQUIRED)
set(CORVANE_MAN_PAGES corvane.1 corvane-probe.1 corvane-status.1 corvane-helper.8)
set(CORVANE_MAN_GZ)
foreach(page ${CORVANE_MAN_PAGES})
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  set(gz ${CMAKE_BINARY_DIR}/share/man/${page}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/share/man
    COMMAND ${CORVANE_GZIP} -9nc ${CMAKE_SOURCE_DIR}/share/man/${page} > ${gz}
    DEPENDS ${CMAKE_SOURCE_DIR}/share/man/${page})
  list(APPEND CORVANE_MAN_GZ ${gz})
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(corvane_man_pages ALL DEPENDS ${CORVANE_MAN_GZ})

# The package's copyright, change log and the user guide the manual pages
# point at.
set(CORVANE_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/share/doc/changelog.gz)
set(CORVANE_USER_GUIDE_GZ ${CMAKE_BINARY_DIR}/share/doc/user-guide.md.gz)
add_custom_command(OUTPUT ${CORVANE_CHANGELOG_GZ} ${CORVANE_USER_GUIDE_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/share/doc
  COMMAND ${CORVANE_GZIP} -9nc ${CMAKE_SOURCE_DIR}/packaging/deb/changelog > ${CORVANE_CHANGELOG_GZ}
  COMMAND ${CORVANE_GZIP} -9nc ${CMAKE_SOURCE_DIR}/docs/user-guide.md > ${CORVANE_USER_GUIDE_GZ}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/deb/changelog ${CMAKE_SOURCE_DIR}/docs/user-guide.md)
add_custom_target(corvane_changelog ALL DEPENDS ${CORVANE_CHANGELOG_GZ} ${CORVANE_USER_GUIDE_GZ})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/deb/copyright ${CORVANE_CHANGELOG_GZ} ${CORVANE_USER_GUIDE_GZ}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/corvane)
