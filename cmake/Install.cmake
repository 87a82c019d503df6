# What `cmake --install` puts under the prefix for programs built against the engine: the CMake
# package (brellon::engine and brellon_embed_resources) and a pkg-config file.
include(CMakePackageConfigHelpers)

set(BRELLON_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/brellon)
install(EXPORT brellonTargets NAMESPACE brellon:: DESTINATION ${BRELLON_CMAKE_DIR})
configure_package_config_file(cmake/brellonConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/brellonConfig.cmake INSTALL_DESTINATION ${BRELLON_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/brellonConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/brellonConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/brellonConfigVersion.cmake
  cmake/BrellonResources.cmake
  DESTINATION ${BRELLON_CMAKE_DIR})

if(CMAKE_DL_LIBS)
  set(BRELLON_DL_LIBS "-l${CMAKE_DL_LIBS}")
endif()
file(RELATIVE_PATH BRELLON_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
configure_file(cmake/brellon.pc.in ${CMAKE_CURRENT_BINARY_DIR}/brellon.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/brellon.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Manual pages, with the version of this build.
foreach(page brellon.1 brellon-cli.1)
  configure_file(docs/man/${page} ${CMAKE_CURRENT_BINARY_DIR}/man/${page} @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The Debian package: cpack -G DEB (see package.sh).
set(CPACK_PACKAGE_NAME brellon)
set(CPACK_PACKAGE_VENDOR "The brellon makers")
set(CPACK_PACKAGE_CONTACT "The brellon makers <makers@brellon.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "XM module player: a small window, a command-line player and the engine")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "A player for FastTracker 2 Extended Modules (XM).\nThe package holds brellon, a small window that plays the 22 songs built into it,\nbrellon-cli, which shows, renders and plays XM files from the terminal, and the\nplayback engine as a static library with its C header, a CMake package and a\npkg-config file for programs of your own.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
