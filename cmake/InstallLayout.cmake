# Where the installed files go (GNUInstallDirs under the prefix), shared by the
# install() rules and by corvane-helper, which finds the service manager's files
# relative to its own folder when it installs itself (`corvane-helper --install`).
include(GNUInstallDirs)

set(CORVANE_SYSTEMD_UNITDIR "lib/systemd/system" CACHE STRING
  "Folder of the systemd units, relative to the prefix or absolute")
set(CORVANE_SYSUSERS_DIR "lib/sysusers.d")
set(CORVANE_MODULES_LOAD_DIR "lib/modules-load.d")
set(CORVANE_POLKIT_RULES_DIR "${CMAKE_INSTALL_DATADIR}/polkit-1/rules.d")
set(CORVANE_HELPER_DIR "${CMAKE_INSTALL_LIBEXECDIR}/corvane")

# corvane_full_path(out dir): `dir` as an absolute path under the prefix.
function(corvane_full_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

corvane_full_path(CORVANE_HELPER_FULL_DIR "${CORVANE_HELPER_DIR}")
set(CORVANE_HELPER_FULL_PATH "${CORVANE_HELPER_FULL_DIR}/corvane-helper")
