# Fails the configure step when a folder of the tree carries a CMakeLists.txt that no
# add_subdirectory() reaches: a misspelt or forgotten folder would otherwise drop its targets
# and tests without a word.
function(ovix_check_all_folders_added)
    set(added "")
    set(pending ${PROJECT_SOURCE_DIR})
    while(pending)
        list(POP_FRONT pending dir)
        list(APPEND added ${dir})
        get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
        list(APPEND pending ${children})
    endwhile()
    file(GLOB_RECURSE lists RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/*/CMakeLists.txt)
    set(missing "")
    foreach(list_file IN LISTS lists)
        cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${PROJECT_SOURCE_DIR}/${list_file} in_build_tree)
        if(in_build_tree OR list_file MATCHES "^(build|\\.[^/]*)/|(^|/)node_modules/")
            continue()
        endif()
        get_filename_component(dir ${PROJECT_SOURCE_DIR}/${list_file} DIRECTORY)
        if(NOT dir IN_LIST added)
            list(APPEND missing ${list_file})
        endif()
    endforeach()
    if(missing)
        list(JOIN missing "\n  " text)
        message(FATAL_ERROR "No add_subdirectory() reaches these folders:\n  ${text}")
    endif()
endfunction()

# Adds a GoogleTest executable and registers its cases with CTest. LABELS and RESOURCE_LOCK
# may be lists: they are applied by a script that CTest runs after the discovered cases are
# added, because gtest_discover_tests' own PROPERTIES cannot carry list values.
function(ovix_add_gtest name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;RESOURCE_LOCK;ENVIRONMENT" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ovix_settings GTest::gtest GTest::gtest_main GTest::gmock
                          ${ARG_LIBS})
    ovix_discover_gtests(${name} TIMEOUT ${ARG_TIMEOUT} LABELS ${ARG_LABELS}
                         RESOURCE_LOCK ${ARG_RESOURCE_LOCK} ENVIRONMENT ${ARG_ENVIRONMENT})
endfunction()

# Registers the cases of an existing GoogleTest executable with CTest (see ovix_add_gtest).
function(ovix_discover_gtests target)
    cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS;RESOURCE_LOCK;ENVIRONMENT" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    if(CMAKE_CROSSCOMPILING)
        # One test per program: every Wine start costs a few tenths of a second, and 77 is how
        # the emulator says that this machine cannot run the program at all.
        add_test(NAME ${target} COMMAND ${target})
        set_tests_properties(${target} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
        ovix_windows_tests(${target})
        foreach(prop LABELS RESOURCE_LOCK ENVIRONMENT)
            if(ARG_${prop})
                set_tests_properties(${target} PROPERTIES ${prop} "${ARG_${prop}}")
            endif()
        endforeach()
        return()
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_LIST ${target}_TESTS NO_PRETTY_VALUES)
    set(props "TIMEOUT ${ARG_TIMEOUT}")
    foreach(prop LABELS RESOURCE_LOCK ENVIRONMENT)
        if(ARG_${prop})
            string(APPEND props " ${prop} [==[${ARG_${prop}}]==]")
        endif()
    endforeach()
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake")
    file(WRITE ${script}
         "if(DEFINED ${target}_TESTS)\n"
         "    set_tests_properties(\${${target}_TESTS} PROPERTIES ${props})\n"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
