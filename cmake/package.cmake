# Packaging: `cpack -G DEB` (or -G TGZ) in a build directory makes a package
# with the install layout: bin/dirvex, share/man/man1/dirvex.1 and
# share/bash-completion/completions/dirvex.
set(CPACK_PACKAGE_NAME dirvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "dirvex developers")
set(CPACK_PACKAGE_CONTACT "dirvex developers <dirvex@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print the contents of directories as a tree")
set(CPACK_PACKAGE_DESCRIPTION
    "dirvex prints each directory named on its command line as an indented tree,\n\
optionally with sizes and dates, filtered by shell-style name patterns, or as\n\
an HTML fragment in which every line links to its entry.")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

find_program(DIRVEX_DPKG_DEB dpkg-deb)
if(DIRVEX_DPKG_DEB)
  set(CPACK_GENERATOR DEB TGZ)
else()
  set(CPACK_GENERATOR TGZ)
endif()

# Debian package: installed below /usr (the DEB default), named name_version-release_arch.deb.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
find_program(DIRVEX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DIRVEX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
endif()

# Tarball: the same tree under dirvex-VERSION-SYSTEM/.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)

include(CPack)
