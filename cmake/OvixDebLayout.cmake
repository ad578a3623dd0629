# Runs inside cpack after the suite is installed into the staging folder under /opt/ovix:
# moves what the system looks up in /usr/share (manual pages, menu entry, icon) there, adds
# the /usr/bin/ovix link to the launcher and the documentation files Debian asks for.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
set(opt "${root}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT IS_DIRECTORY "${opt}/share")
    message(FATAL_ERROR "nothing installed under ${opt}/share")
endif()
file(MAKE_DIRECTORY "${root}/usr/bin" "${root}/usr/share")
file(GLOB shared RELATIVE "${opt}/share" "${opt}/share/*")
foreach(entry IN LISTS shared)
    file(RENAME "${opt}/share/${entry}" "${root}/usr/share/${entry}")
endforeach()
file(REMOVE_RECURSE "${opt}/share")
cmake_path(APPEND CPACK_PACKAGING_INSTALL_PREFIX "${CPACK_OVIX_PROGRAMDIR}" "Ovix"
           OUTPUT_VARIABLE launcher)
cmake_path(NORMAL_PATH launcher)
file(CREATE_LINK "${launcher}" "${root}/usr/bin/ovix" SYMBOLIC)
# The command is "ovix"; its manual page is the launcher's.
file(CREATE_LINK "Ovix.1.gz" "${root}/usr/share/man/man1/ovix.1.gz" SYMBOLIC)

# Updated by the package manager: the release's control file and the marker that says so.
cmake_path(APPEND opt "${CPACK_OVIX_PROGRAMDIR}" OUTPUT_VARIABLE programs)
file(WRITE "${programs}/conupdate.cfg"
     "<upcontrol>\r\n  <patch version=\"${CPACK_OVIX_PATCH_LEVEL}\"/>\r\n"
     "  <ovix>${CPACK_OVIX_LAUNCHER_VERSION}</ovix>\r\n</upcontrol>\r\n")
file(WRITE "${programs}/package-managed"
     "This installation is updated by the system's package manager (dpkg, apt).\n")

set(doc "${root}/usr/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")
file(COPY_FILE "${CPACK_OVIX_COPYRIGHT_FILE}" "${doc}/copyright")
string(TIMESTAMP now "%a, %d %b %Y %H:%M:%S +0000" UTC)
# A version without a Debian revision makes a native package: its changelog is changelog.gz.
file(WRITE "${doc}/changelog"
     "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
     "  * Built from the suite's source tree.\n\n"
     " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${now}\n")
execute_process(COMMAND gzip -9n "${doc}/changelog" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip of the changelog failed")
endif()

# lintian: the one program folder under /opt is wanted (its reason goes into the file).
set(overrides "${root}/usr/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
file(WRITE "${overrides}/${CPACK_PACKAGE_NAME}"
     "# The programs share one program folder under /opt (the launcher starts the others\n"
     "# from its own folder; the updater replaces files there).\n"
     "${CPACK_PACKAGE_NAME}: dir-or-file-in-opt\n")
