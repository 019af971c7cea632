# Run by cpack after the install into its staging tree, before the package is
# made: gives the Debian package what Debian's policy asks beyond the install
# layout. The binary without the sections that stripping leaves (as dh_strip
# removes them), the manual page compressed (gzip -9n: no name, no time stamp),
# the copyright file in machine-readable form and the changelog compressed below
# usr/share/doc/dirvex, and the zsh completion where Debian's zsh looks for the
# completions of packages (its fpath has no /usr/share/zsh/site-functions).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(usr ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
if(NOT EXISTS ${usr}/bin/dirvex)
  message(FATAL_ERROR "package_deb.cmake: no bin/dirvex below ${usr}")
endif()

function(gzip_best file)
  execute_process(COMMAND gzip -9n -f ${file} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${file} failed")
  endif()
endfunction()

execute_process(COMMAND ${CPACK_DIRVEX_STRIP} --remove-section=.comment --remove-section=.note
                        ${usr}/bin/dirvex RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${CPACK_DIRVEX_STRIP} of bin/dirvex failed")
endif()

gzip_best(${usr}/share/man/man1/dirvex.1)

set(doc ${usr}/share/doc/dirvex)
file(MAKE_DIRECTORY ${doc})
file(COPY_FILE ${CPACK_DIRVEX_DEBIAN_DIR}/copyright ${doc}/copyright)
file(COPY_FILE ${CPACK_DIRVEX_DEBIAN_DIR}/changelog ${doc}/changelog)
# 0755 and 0644 whatever the umask and the modes of the sources (a tarball of git archive
# unpacks them 0664).
file(CHMOD ${usr}/share/doc ${doc} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                        WORLD_READ WORLD_EXECUTE)
file(CHMOD ${doc}/copyright ${doc}/changelog PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
gzip_best(${doc}/changelog)

if(EXISTS ${usr}/share/zsh/site-functions)
  file(RENAME ${usr}/share/zsh/site-functions ${usr}/share/zsh/vendor-completions)
endif()
