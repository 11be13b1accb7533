# The Debian package (cpack -G DEB): its control fields, and the licence and changelog that go with the program.
if(WIN32 OR NOT KORRIMEL_BUILD_UI)
  return()
endif()
include(GNUInstallDirs)

set(KORRIMEL_PACKAGE_MAINTAINER "The Korrimel developers <orvel@korrimel.invalid>"
    CACHE STRING "Maintainer field of the Debian package and signature of its changelog")

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

# One entry for the project's version. Its date is SOURCE_DATE_EPOCH's where that is set (tools/package sets the
# last commit's), so that building the same commit twice gives the same file.
string(TIMESTAMP korrimel_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(CONFIGURE OUTPUT changelog @ONLY CONTENT "korrimel (@PROJECT_VERSION@) stable; urgency=medium

  * Version @PROJECT_VERSION@.

 -- @KORRIMEL_PACKAGE_MAINTAINER@  @korrimel_changelog_date@
")
add_custom_command(OUTPUT changelog.gz
                   COMMAND gzip -9nkf changelog
                   DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog
                   VERBATIM)
add_custom_target(korrimel_changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
# Installed with the program: a build of the program alone (tools/run-app) must install too.
add_dependencies(korrimel korrimel_changelog)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
# Written into the CPack configuration as they are, quotes and all.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME korrimel)
set(CPACK_PACKAGE_VENDOR "The Korrimel developers")
set(CPACK_PACKAGE_CONTACT "${KORRIMEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION [[
Old database engines compute a drive's free space from the cluster count in
32-bit arithmetic. When the real free space lies a little above a multiple of
4 GB they see only the remainder and refuse to create temporary files
("Insufficient Disk Space"). This tool shows the wrapped figure beside the
true 64-bit one, works out the largest temporary file the engine will accept,
and can create or grow a dummy file in 1 MB steps to push the free space just
below the 4 GB multiple.]])

# korrimel_<version>_<arch>.deb, the architecture as dpkg names it.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies from dpkg-shlibdeps, by the libraries the program links (Qt's X11 platform plugin comes with its
# GUI library).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

include(CPack)
