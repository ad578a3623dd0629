# The Debian package of the suite (`cpack -G DEB` in a build folder): the program folder is
# /opt/ovix, /usr/bin/ovix starts the launcher, the manual pages, menu entry and icon go to
# /usr/share (cmake/OvixDebLayout.cmake moves them there), and the dependencies come from
# dpkg-shlibdeps. Only the "suite" install component is packaged: no stand-ins.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ovix)
set(CPACK_PACKAGE_VENDOR "Ovix")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "companion programs of the Ovix desktop softphone")
set(CPACK_PACKAGE_DESCRIPTION
    "The launcher Ovix, the update downloader Pullpatch, the tunnel agent\n"
    "OvixAgent, the server-configuration library OvixConfig and its query\n"
    "tool ovixconfig, in one program folder under /opt/ovix.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /opt/ovix)

# A system installation is updated by the package manager: the package carries the release's
# control file and the marker that keeps the launcher from starting the updater (and the
# updater, started by hand, from changing anything); OvixDebLayout.cmake writes both into the
# package only, so a plain `cmake --install` makes a per-user folder that updates itself. The
# postrm removes what the programs made in /opt/ovix at run time.
set(OVIX_RELEASE_PATCH_LEVEL 1 CACHE STRING "Patch level the Debian package's control file names")
set(OVIX_RELEASE_LAUNCHER_VERSION 1 CACHE STRING
    "Launcher version the Debian package's control file names")
set(CPACK_OVIX_PATCH_LEVEL ${OVIX_RELEASE_PATCH_LEVEL})
set(CPACK_OVIX_LAUNCHER_VERSION ${OVIX_RELEASE_LAUNCHER_VERSION})
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENTS_ALL suite)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/OvixDebLayout.cmake)
set(CPACK_OVIX_PROGRAMDIR ${OVIX_INSTALL_PROGRAMDIR})
set(CPACK_OVIX_COPYRIGHT_FILE ${CMAKE_CURRENT_LIST_DIR}/ovix.copyright)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Ovix developers <developers@ovix.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/platform/bstr
                                                ${CMAKE_BINARY_DIR}/config)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

include(CPack)

# Every installation has its levels: `cmake --install` writes the release's control file into
# the program folder unless one is there already (an installation that updated itself keeps
# its own). Without one, the updater would take any signed release, an older one included.
install(CODE "
    set(control \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${OVIX_INSTALL_PROGRAMDIR}/conupdate.cfg\")
    if(NOT EXISTS \"\${control}\")
        message(STATUS \"Writing the control file: \${control} (patch level ${OVIX_RELEASE_PATCH_LEVEL}, launcher version ${OVIX_RELEASE_LAUNCHER_VERSION})\")
        file(WRITE \"\${control}\"
             \"<upcontrol>\\r\\n  <patch version=\\\"${OVIX_RELEASE_PATCH_LEVEL}\\\"/>\\r\\n\"
             \"  <ovix>${OVIX_RELEASE_LAUNCHER_VERSION}</ovix>\\r\\n</upcontrol>\\r\\n\")
    else()
        message(STATUS \"Keeping the installation's own control file: \${control}\")
    endif()" COMPONENT suite)
