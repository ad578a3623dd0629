# The Windows files in one zip (`cpack` in the windows-x64 build folder):
# ovix-VERSION-windows.zip with x64/ from this build and x86/ from the windows-x86 build
# folder, each holding OvixConfig.dll and ovixconfig.exe. Build windows-x86 first; without it
# cpack fails rather than pack one architecture.
set(OVIX_WINDOWS_X86_BUILD "" CACHE PATH
    "The windows-x86 build folder whose files join the zip (windows-x64 only)")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ovix)
set(CPACK_PACKAGE_VENDOR "Ovix")
set(CPACK_PACKAGE_FILE_NAME "ovix-${PROJECT_VERSION}-windows")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};Ovix;suite;/${OVIX_WINDOWS_ARCH}")
if(OVIX_WINDOWS_ARCH STREQUAL x64 AND OVIX_WINDOWS_X86_BUILD)
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${OVIX_WINDOWS_X86_BUILD};Ovix;suite;/x86")
endif()
include(CPack)
