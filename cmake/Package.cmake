# The Debian package: `cpack -G DEB` in a tree configured with the prefix /usr
# (scripts/dev.sh package does both). Dependencies come from the programs'
# shared libraries (dpkg-shlibdeps); the maintainer scripts create the group
# and the helper's user, enable and start the helper's socket, restart a
# running helper after an upgrade, and undo the socket on removal and purge
# (the group and the user stay, so their numbers are never reused).
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Corvane Utility developers <corvane@lists.corvane.invalid>")
set(CPACK_PACKAGE_VENDOR "Corvane Utility developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "motherboard hardware monitor and fan control")
set(CPACK_PACKAGE_DESCRIPTION "Corvane Utility watches and steers a motherboard's hardware at register
level: CPU temperature, fan speeds, FSB and CPU clock, CPU load and
throttling, overvoltage. It drives the two fans by hand or from the
temperature, offers the operating modes Normal, Quiet and Fuzzy, protects
the machine at two temperature limits and hides in the tray. A small
helper, started on demand by systemd, owns the I/O ports; members of the
group corvane may use it.")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_SOURCE_DIR}/packaging/deb/postinst
  ${CMAKE_SOURCE_DIR}/packaging/deb/prerm
  ${CMAKE_SOURCE_DIR}/packaging/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
