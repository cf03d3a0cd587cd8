# `cpack -G DEB` in a build folder configured with -DCMAKE_INSTALL_PREFIX=/usr
# makes Debian packages of what the build installs:
#   tovrel                the command, with the Oracle and SQLite modules
#   libtovrel4            the runtime library libtovrel.so.4
#   libtovrel-dev         headers, pkg-config file, CMake package, libtovrel.so
#   postgresql-N-tovrel   the PostgreSQL extension, where the build made it
# Library dependencies come from dpkg-shlibdeps.
include(GNUInstallDirs)
include(CPackComponent)

set(CPACK_PACKAGE_NAME tovrel)
set(CPACK_PACKAGE_VENDOR "libtovrelproc")
set(TOVREL_PACKAGE_CONTACT
  "libtovrelproc maintainers <maintainers@users.noreply.c-seed-601eb535.example>"
  CACHE STRING "Maintainer of the Debian packages, as \"Name <address>\"")
set(CPACK_PACKAGE_CONTACT "${TOVREL_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(tovrel_deb_version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")

# The packages' paths are fixed at configure time (the multiarch library
# directory, the data directory /var/lib/tovrel), so a package built from a
# tree configured for another prefix would put files where nothing looks.
set(CPACK_TOVREL_CONFIGURED_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackagingCheck.cmake)

# Each package's copyright, changelog and lintian overrides, and the README
# with the command.
set(deb_doc_dir ${CMAKE_CURRENT_BINARY_DIR}/deb-doc)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${deb_doc_dir}/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${deb_doc_dir}/changelog @ONLY)
add_custom_command(OUTPUT ${deb_doc_dir}/changelog.Debian.gz ${deb_doc_dir}/README.md.gz
  COMMAND gzip -9 -n -c ${deb_doc_dir}/changelog > ${deb_doc_dir}/changelog.Debian.gz
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/README.md > ${deb_doc_dir}/README.md.gz
  DEPENDS ${deb_doc_dir}/changelog ${PROJECT_SOURCE_DIR}/README.md
  COMMENT "Compressing the package documents")
add_custom_target(tovrel_deb_docs ALL
  DEPENDS ${deb_doc_dir}/changelog.Debian.gz ${deb_doc_dir}/README.md.gz)
install(FILES ${deb_doc_dir}/README.md.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tovrel
  COMPONENT command)

# tovrel_deb_package(<group> <package> <section> <summary> <description> <component>...)
# A macro: the component settings it makes are read where CPack is included.
macro(tovrel_deb_package group package section summary description)
  string(TOUPPER ${group} key)
  cpack_add_component_group(${group} DESCRIPTION "${description}")
  foreach(component IN ITEMS ${ARGN})
    cpack_add_component(${component} GROUP ${group})
  endforeach()
  # copyright and changelog in the package's own documentation folder; only
  # packages carry them, so a prefix install leaves them out.
  install(FILES ${deb_doc_dir}/copyright ${deb_doc_dir}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT deb_${group} EXCLUDE_FROM_ALL)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides RENAME ${package}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT deb_${group} EXCLUDE_FROM_ALL)
  cpack_add_component(deb_${group} GROUP ${group})
  set(CPACK_DEBIAN_${key}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${key}_PACKAGE_SECTION ${section})
  set(CPACK_DEBIAN_${key}_DESCRIPTION "${summary}\n${description}")
  list(APPEND tovrel_deb_components ${ARGN} deb_${group})
endmacro()

set(tovrel_deb_components)
set(tovrel_modules command)
if(TARGET tovrelproc)
  list(APPEND tovrel_modules oracle)
endif()
if(TARGET tovrel_sqlite)
  list(APPEND tovrel_modules sqlite)
endif()
tovrel_deb_package(tovrel tovrel science
  "inpatient rehabilitation case-mix grouper"
  "The tovrel command groups inpatient rehabilitation facility assessments\n(IRF-PAI) into their case-mix group (CMG) and comorbidity tier, for\ngrouper versions 2.40 to 4.00: fixed-width records, XML documents or items\nby name, in CSV or JSON Lines. It explains each result step by step, serves\na web page and a JSON API, and imports published comorbidity tier lists.\n\nThe package also carries the grouper as a loadable SQLite extension and as\na library for an Oracle database's external-procedure agent."
  ${tovrel_modules})
tovrel_deb_package(libtovrel libtovrel4 libs
  "inpatient rehabilitation case-mix grouper - runtime library"
  "libtovrel groups inpatient rehabilitation facility assessments (IRF-PAI)\ninto their case-mix group (CMG) and comorbidity tier from C and any\nlanguage that calls C.\n\nThis package contains the shared library."
  library)
tovrel_deb_package(dev libtovrel-dev libdevel
  "inpatient rehabilitation case-mix grouper - development files"
  "libtovrel groups inpatient rehabilitation facility assessments (IRF-PAI)\ninto their case-mix group (CMG) and comorbidity tier from C and any\nlanguage that calls C.\n\nThis package contains the header, the pkg-config file and the CMake\npackage for building programs that use libtovrel."
  development)

# The completion script uses bash-completion's helpers.
set(CPACK_DEBIAN_TOVREL_PACKAGE_RECOMMENDS "bash-completion")
# The runtime library gets a shlibs file (the modules, which have no soname,
# none) and refreshes the loader's cache by the ldconfig trigger. (CPack
# also writes a postinst and postrm that run ldconfig; they do no harm.)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIBTOVREL_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
set(CPACK_DEBIAN_LIBTOVREL_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libtovrel4 (= ${tovrel_deb_version})")

# The PostgreSQL extension installs into the server's own directories, so a
# plain install leaves it out; a package of its own carries it (module,
# control file, install and update scripts), named for the server's major
# version as Debian names its extensions.
if(TARGET tovrel_pg)
  execute_process(COMMAND ${PG_CONFIG} --version OUTPUT_VARIABLE pg_version_text
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX MATCH "[0-9]+" pg_major "${pg_version_text}")
  tovrel_deb_package(pg postgresql-${pg_major}-tovrel database
    "inpatient rehabilitation case-mix grouper - PostgreSQL ${pg_major} extension"
    "The extension tovrel groups inpatient rehabilitation facility assessments\n(IRF-PAI) into their case-mix group (CMG) and comorbidity tier inside\nPostgreSQL ${pg_major}: CREATE EXTENSION tovrel."
    postgresql)
  set(CPACK_DEBIAN_PG_PACKAGE_DEPENDS "postgresql-${pg_major}")
endif()

set(CPACK_COMPONENTS_ALL ${tovrel_deb_components})
include(CPack)
