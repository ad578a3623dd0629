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
# In the build tree too, every RUNPATH entry is $ORIGIN-based. An empty entry means the current
# folder, so a program run from a build folder would load libraries planted there, and CMake
# writes one (at least a trailing ":") into every program whose RUNPATH it rewrites at install.
# So installed targets are built with their install RUNPATH, $ORIGIN alone, and find the suite's
# shared libraries in their own build folder as they will in the program folder: links to them
# are made beside each one after it is linked. Every other target gets its own folder and the
# folders of the libraries it links, relative to $ORIGIN.
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
set(CMAKE_BUILD_RPATH "$ORIGIN")
# The suite's shared libraries, as $<TARGET_FILE:...> expressions in OVIX_LIBRARY_FILES.
add_library(ovix_suite_libraries INTERFACE)
set(OVIX_LINK_BESIDE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/OvixLinkBeside.cmake)

# Builds target with its install RUNPATH and links the suite's shared libraries beside it.
function(ovix_build_like_installed target)
    if(WIN32)
        return()  # a Windows build puts every program and DLL into one folder (bin/) anyway
    endif()
    set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
    set(files "$<GENEX_EVAL:$<TARGET_PROPERTY:ovix_suite_libraries,OVIX_LIBRARY_FILES>>")
    add_custom_command(
        TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} "-DLIBRARIES=$<JOIN:${files},|>"
                "-DFOLDER=$<TARGET_FILE_DIR:${target}>" -P ${OVIX_LINK_BESIDE_SCRIPT}
        VERBATIM)
endfunction()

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
    ovix_build_like_installed(${target})
endfunction()

function(ovix_install_library target)
    # LIBRARY is a shared object, RUNTIME a Windows DLL.
    install(TARGETS ${target} LIBRARY DESTINATION ${OVIX_INSTALL_PROGRAMDIR}
            RUNTIME DESTINATION ${OVIX_INSTALL_PROGRAMDIR} COMPONENT suite)
    set_property(TARGET ovix_suite_libraries APPEND PROPERTY OVIX_LIBRARY_FILES
                 "$<TARGET_FILE:${target}>")
    ovix_build_like_installed(${target})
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
