# The Debian package: the installed tree under /usr, named
# vornak_<version>_<arch>.deb, its library dependencies (Qt 6, the C++ runtime)
# found by dpkg-shlibdeps from the programs themselves.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vornak)
set(CPACK_PACKAGE_VERSION "${VORNAK_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Vornak developers")
set(VORNAK_MAINTAINER "The Vornak developers <maintainers@vornak.org>" CACHE STRING
    "The Debian package's maintainer, a name and an e-mail address")
set(CPACK_PACKAGE_CONTACT "${VORNAK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VORNAK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "save a whole floppy disk to an image file and write it back")
set(CPACK_PACKAGE_DESCRIPTION
    "Vornak copies a whole floppy disk, sector by sector, into an image file, and
writes such an image back onto a floppy: 1.44 MB and 720 KB 3.5-inch, 1.2 MB
and 360 KB 5.25-inch disks, in /dev/fd0, a USB floppy drive or a raw image file
used as a virtual drive. Saving goes on past bad sectors and names them.

The package holds the window program vornak and vnk, its command-line
companion, which also lists, describes and converts image files (raw images
from dd, mtools and emulators in and out).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VORNAK_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# What Debian wants beside the programs in /usr/share/doc/vornak: the licence
# in its machine-readable form and the changelog, compressed (changelog.gz,
# not changelog.Debian.gz: the version has no Debian revision, so the package
# is native); the manual pages are compressed too (data/CMakeLists.txt).
# scripts/package builds the target vornak_debian_files.
if(VORNAK_DEBIAN_PACKAGE)
  set(debian_dir ${PROJECT_BINARY_DIR}/packaging)
  file(MAKE_DIRECTORY ${debian_dir})
  file(STRINGS packaging/changelog latest LIMIT_COUNT 1)
  if(NOT latest MATCHES "^vornak \\(${VORNAK_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog needs an entry for version ${VORNAK_VERSION} at its top")
  endif()
  add_custom_command(OUTPUT ${debian_dir}/changelog.gz
                     COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${debian_dir}/changelog.gz
                     DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
  add_custom_target(vornak_debian_files ALL DEPENDS ${debian_dir}/changelog.gz)
  add_dependencies(vornak_debian_files vornak_manual_pages)
  install(FILES packaging/copyright ${debian_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vornak)
endif()

include(CPack)
