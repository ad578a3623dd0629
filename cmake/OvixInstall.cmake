# Install layout of the suite. The programs and their shared libraries go side by side into one
# program folder (the launcher starts the others from its own folder, and each program finds
# its libraries there through an RPATH of $ORIGIN); manual pages, the desktop entry and the icon
# go where freedesktop and man expect them, under the prefix's share/ folder.
#
#   ovix_install_program(TARGET [MAN_PAGE FILE] [DEMO])   a program (and its manual page)
#   ovix_install_library(TARGET)                          a shared library the programs load
#
# DEMO programs (stand-ins for outside parties) belong to the install component "demo", which a
# plain `cmake --install` and the package leave out: `cmake --install BUILD --component demo`
# adds them to the program folder.
include(GNUInstallDirs)

set(OVIX_INSTALL_PROGRAMDIR "." CACHE STRING
    "Program folder of the installed suite, relative to the install prefix")
set(CMAKE_INSTALL_RPATH "$ORIGIN")

find_program(OVIX_GZIP gzip REQUIRED)

function(ovix_install_program target)
    cmake_parse_arguments(ARG "DEMO" "MAN_PAGE" "" ${ARGN})
    if(ARG_DEMO)
        install(TARGETS ${target} RUNTIME DESTINATION ${OVIX_INSTALL_PROGRAMDIR}
                COMPONENT demo EXCLUDE_FROM_ALL)
    else()
        install(TARGETS ${target} RUNTIME DESTINATION ${OVIX_INSTALL_PROGRAMDIR}
                COMPONENT suite)
    endif()
    if(ARG_MAN_PAGE AND NOT WIN32)
        ovix_install_man_page(${ARG_MAN_PAGE})
    endif()
endfunction()

function(ovix_install_library target)
    # LIBRARY is a shared object, RUNTIME a Windows DLL.
    install(TARGETS ${target} LIBRARY DESTINATION ${OVIX_INSTALL_PROGRAMDIR}
            RUNTIME DESTINATION ${OVIX_INSTALL_PROGRAMDIR} COMPONENT suite)
endfunction()

# A roff page of section 1, compressed the way Debian wants it (gzip -9n: no name, no time).
function(ovix_install_man_page page)
    get_filename_component(source ${page} ABSOLUTE)
    get_filename_component(name ${page} NAME)
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
    add_custom_command(
        OUTPUT ${compressed}
        COMMAND sh -c "\"$1\" -9n -c \"$2\" > \"$3\"" sh ${OVIX_GZIP} ${source} ${compressed}
        DEPENDS ${source}
        COMMENT "Compressing the manual page ${name}"
        VERBATIM)
    string(MAKE_C_IDENTIFIER "ovix_man_${name}" target)
    add_custom_target(${target} ALL DEPENDS ${compressed})
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT suite)
endfunction()

# The launcher's menu entry and icon. The entry is written at install time by
# ovix_desktop_entry (the updater's own desktop-shortcut writer) for the program folder the
# install really uses, with the menu's icon and category added.
function(ovix_install_desktop_entry)
    cmake_parse_arguments(ARG "" "ICON;ICON_SIZE" "" ${ARGN})
    install(FILES ${ARG_ICON} RENAME ovix.png COMPONENT suite
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${ARG_ICON_SIZE}x${ARG_ICON_SIZE}/apps)
    set(entry_file ${CMAKE_CURRENT_BINARY_DIR}/install/ovix.desktop)
    install(CODE "
        cmake_path(APPEND CMAKE_INSTALL_PREFIX \"${OVIX_INSTALL_PROGRAMDIR}\" OUTPUT_VARIABLE folder)
        cmake_path(NORMAL_PATH folder)
        string(REGEX REPLACE \"(.)/$\" \"\\\\1\" folder \"\${folder}\")
        execute_process(COMMAND \"$<TARGET_FILE:ovix_desktop_entry>\" \"\${folder}\"
                        OUTPUT_VARIABLE entry RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR \"ovix_desktop_entry failed (\${status}) for \${folder}\")
        endif()
        file(WRITE \"${entry_file}\" \"\${entry}Icon=ovix\\nCategories=Network;Telephony;\\nKeywords=phone;call;softphone;\\n\")
        file(INSTALL \"${entry_file}\" DESTINATION
             \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\"
             FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
        " COMPONENT suite)
endfunction()
