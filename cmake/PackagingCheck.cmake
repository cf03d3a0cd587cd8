# Read by cpack: a Debian package only from a tree configured for /usr, where
# its paths (multiarch libraries, /var/lib/tovrel) are the system's.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_TOVREL_CONFIGURED_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR
    "The Debian packages need a build configured with -DCMAKE_INSTALL_PREFIX=/usr "
    "(this one has ${CPACK_TOVREL_CONFIGURED_PREFIX}): the library directory and the "
    "data directory are fixed when the build is configured.")
endif()
