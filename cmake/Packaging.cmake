# `cpack -G DEB` in a build folder makes one Debian package of everything the
# build installs. Its library dependencies come from dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME tovrel)
set(CPACK_PACKAGE_VENDOR "libtovrelproc")
set(CPACK_PACKAGE_CONTACT "libtovrelproc maintainers <tovrel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Inpatient rehabilitation case-mix grouper: command, library and database extensions")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_STRIP_FILES ON)
# The PostgreSQL extension installs into the server's own directories, so a
# plain install leaves it out; the package carries it (module, control file,
# install and update scripts) wherever the build made it.
if(TARGET tovrel_pg)
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/"
      "${CMAKE_BINARY_DIR};${PROJECT_NAME};postgresql;/")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "postgresql-15")
endif()
include(CPack)
