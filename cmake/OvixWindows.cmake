# The Windows build (presets windows-x86 and windows-x64, mingw-w64 from Debian): GoogleTest
# built from Debian's sources with the cross compiler, test programs run under Wine, and the
# one configure line that names what a Windows build leaves out.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(OVIX_WINDOWS_ARCH x86)
    set(OVIX_WINE_ARCH win32)
else()
    set(OVIX_WINDOWS_ARCH x64)
    set(OVIX_WINE_ARCH win64)
endif()

# Programs and DLLs in one folder: Windows finds a program's DLLs beside it.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# ctest starts every Windows test program through Wine, in a prefix of this build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/cmake/windows/wine-run.sh
    ${CMAKE_BINARY_DIR}/wineprefix ${OVIX_WINE_ARCH})

# Every test that starts a Windows program requires the fixture "wine": its first test makes
# the prefix and keeps Wine's server running, its last ends every Wine process of the prefix.
add_test(NAME wine_start COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --start)
add_test(NAME wine_stop COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --stop)
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine SKIP_RETURN_CODE 77 TIMEOUT 120)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)

# Marks tests that run a Windows program: they need Wine's fixture, and 77 means skipped.
function(ovix_windows_tests)
    set_tests_properties(${ARGN} PROPERTIES FIXTURES_REQUIRED wine SKIP_RETURN_CODE 77)
endfunction()

set(OVIX_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian googletest)")
if(NOT EXISTS ${OVIX_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${OVIX_GOOGLETEST_SOURCE}: install googletest")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${OVIX_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest's own CMake names its libraries GTest::…, as find_package does on Linux; a source
# tree that does not would leave every Windows test without its library, so configure stops.
foreach(library gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${library})
        message(FATAL_ERROR "The GoogleTest sources in ${OVIX_GOOGLETEST_SOURCE} define no "
                            "GTest::${library}: the Windows tests cannot link")
    endif()
endforeach()

message(STATUS "Windows build (${OVIX_WINDOWS_ARCH}): left out are the launcher, the updater "
               "program, the windows, the web-call control (Qt, liblinphone, minizip and "
               "libsodium have no Windows build in Debian) and every core that needs a platform "
               "service without a Windows side yet (sockets, named objects, automation, "
               "files: the agent's socket layer and relay, the updater's download client, "
               "the control-file writer) and the fuzz targets")

# Whether this machine can start the Wine loader the tests need: the tests say "skipped"
# otherwise, and configure says so too.
if(OVIX_WINE_ARCH STREQUAL win32)
    set(wine_loader /usr/lib/wine/wine)
else()
    set(wine_loader /usr/lib/wine/wine64)
endif()
execute_process(COMMAND ${wine_loader} --version RESULT_VARIABLE wine_result OUTPUT_QUIET
                ERROR_QUIET)
if(NOT wine_result EQUAL 0)
    message(WARNING "${wine_loader} cannot start on this machine: the Windows tests of this "
                    "build will be reported as skipped")
endif()
