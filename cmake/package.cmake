# Packaging: `cpack -G DEB` (or -G TGZ) in a build directory makes a package
# with the install layout: bin/dirvex, share/man/man1/dirvex.1, and the bash,
# zsh and fish completions. The Debian package also gets what Debian's policy
# asks for (cmake/debian/package_deb.cmake).

# Whoever builds and signs the package for users: -DDIRVEX_PACKAGE_MAINTAINER="Name <address>".
# Without it, the author of the checkout's last commit; outside a checkout (a source tarball)
# a name with an address that cannot be delivered, so that the package stays well-formed.
if(NOT DIRVEX_PACKAGE_MAINTAINER)
  find_program(DIRVEX_GIT git)
  if(DIRVEX_GIT)
    execute_process(COMMAND ${DIRVEX_GIT} -C ${PROJECT_SOURCE_DIR} log -1 "--format=%an <%ae>"
                    OUTPUT_VARIABLE dirvex_last_author OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE dirvex_git_status ERROR_QUIET)
  endif()
  if(dirvex_git_status EQUAL 0 AND dirvex_last_author MATCHES "^[^<>]+ <[^<>]+@[^<>]+>$")
    set(dirvex_default_maintainer "${dirvex_last_author}")
  else()
    set(dirvex_default_maintainer "dirvex developers <dev@dirvex.invalid>")
    message(STATUS "No maintainer known: the package names ${dirvex_default_maintainer}; "
                   "set DIRVEX_PACKAGE_MAINTAINER=\"Name <address>\" before making one for users")
  endif()
  set(DIRVEX_PACKAGE_MAINTAINER "${dirvex_default_maintainer}" CACHE STRING
      "Maintainer of the Debian package, as Name <address>")
endif()

# The Debian copyright file in machine-readable form, from LICENSE.
function(dirvex_debian_copyright out)
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE lines)
  set(holder "")
  set(text "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^Copyright \\(c\\) (.+)$")
      set(holder "${CMAKE_MATCH_1}")
    elseif(holder)
      if(line STREQUAL "")
        string(APPEND text " .\n")
      else()
        string(APPEND text " ${line}\n")
      endif()
    endif()
  endforeach()
  string(REGEX REPLACE "^ \\.\n" "" text "${text}")
  file(WRITE ${out}
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: dirvex\n"
       "Upstream-Contact: ${DIRVEX_PACKAGE_MAINTAINER}\n\n"
       "Files: *\n"
       "Copyright: ${holder}\n"
       "License: Expat\n"
       "${text}")
endfunction()

set(CPACK_DIRVEX_DEBIAN_DIR ${PROJECT_BINARY_DIR}/debian)
dirvex_debian_copyright(${CPACK_DIRVEX_DEBIAN_DIR}/copyright)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${CPACK_DIRVEX_DEBIAN_DIR}/changelog @ONLY)
set(CPACK_DIRVEX_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/package_deb.cmake)

set(CPACK_PACKAGE_NAME dirvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the dirvex developers")
set(CPACK_PACKAGE_CONTACT "${DIRVEX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print the contents of directories as a tree")
set(CPACK_PACKAGE_DESCRIPTION
    "dirvex prints each directory named on its command line as an indented tree,\n\
optionally with sizes and dates, filtered by shell-style name patterns, or as\n\
an HTML fragment in which every line links to its entry. Its long options\n\
also write the listing as one JSON document for scripts (--json) or as a\n\
standalone web page with folding directories (--html-page).")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

find_program(DIRVEX_DPKG_DEB dpkg-deb)
if(DIRVEX_DPKG_DEB)
  set(CPACK_GENERATOR DEB TGZ)
else()
  set(CPACK_GENERATOR TGZ)
endif()

# Debian package: installed below /usr (the DEB default), named name_version_arch.deb.
# A native package: the upstream makes it, so its version carries no Debian revision.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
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
