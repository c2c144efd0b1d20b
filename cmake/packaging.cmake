# What `cmake --install` puts where, and the Debian package cpack builds from the same rules:
# the shared library with its soname links, the header, the pkg-config file, the tool, its man
# page and its bash completion.

# The pkg-config file finds the prefix from where it lies, so one file serves every
# `cmake --install --prefix`, a DESTDIR staging and the unpacked package alike. Directories
# given as absolute paths cannot move with the prefix and are written as they are.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(LEAFSIFT_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(LEAFSIFT_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH _lsf_up "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" _lsf_up "${_lsf_up}")
  set(LEAFSIFT_PC_PREFIX "\${pcfiledir}/${_lsf_up}")
  set(LEAFSIFT_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(LEAFSIFT_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(LEAFSIFT_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/leafsift.pc.in ${PROJECT_BINARY_DIR}/leafsift.pc @ONLY)

install(TARGETS leafsift LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS leafsift_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/leafsift.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_BINARY_DIR}/leafsift.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
install(FILES tools/leafsift.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES tools/leafsift.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
        RENAME leafsift)

set(CPACK_PACKAGE_NAME leafsift)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "leafsift developers")
set(CPACK_PACKAGE_CONTACT "leafsift developers <leafsift@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "finds the blank pages of PDF documents and writes copies without them")
set(CPACK_PACKAGE_DESCRIPTION
    "leafsift finds the blank pages of PDF documents, such as the empty back sides and
separator sheets of duplex scans, and writes copies of the documents without them.
This package holds the leafsift command-line tool, the shared library with its C
interface, its header and its pkg-config file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# A RelWithDebInfo tree would otherwise ship its debugging data.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The library and the tool need only the C and C++ runtimes; dpkg-shlibdeps states their
# versions from the symbols actually used.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
include(CPack)
