# libFuzzer targets. The suite builds with g++, which has no libFuzzer, so a fuzz target is
# compiled by clang++ through a custom command, with AddressSanitizer and UndefinedBehavior-
# Sanitizer, and its bounded run is registered with ctest.
#
#   ovix_add_fuzz_target(NAME n SOURCES a.cpp b.cpp DEPENDS a.h SEEDS dir
#                        LABELS updater SECONDS 20 MAX_LEN 70000)
#
# SEEDS is a folder of starting inputs kept in the source tree (the table cases and every input
# that once found a fault); the run reads it and writes what it finds into a folder of the
# build tree, never into the source tree.
find_program(OVIX_CLANGXX NAMES clang++ clang++-14)

function(ovix_add_fuzz_target)
    cmake_parse_arguments(ARG "" "NAME;SEEDS;SECONDS;MAX_LEN" "SOURCES;DEPENDS;LABELS" ${ARGN})
    if(WIN32)
        return()  # the Windows build's configure line says that fuzz targets are Linux-only
    endif()
    if(NOT OVIX_CLANGXX)
        message(STATUS "clang++ not found: fuzz target ${ARG_NAME} and its run are left out")
        return()
    endif()
    # Beside the target of the same name, not in its place.
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/bin)
    set(binary ${CMAKE_CURRENT_BINARY_DIR}/bin/${ARG_NAME})
    add_custom_command(
        OUTPUT ${binary}
        COMMAND ${OVIX_CLANGXX} -std=c++20 -g -O1 -Wall -Wextra -pthread
                -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
                -I${PROJECT_SOURCE_DIR} ${ARG_SOURCES} -o ${binary}
        DEPENDS ${ARG_SOURCES} ${ARG_DEPENDS}
        COMMENT "Building the fuzz target ${ARG_NAME} with clang++"
        VERBATIM)
    add_custom_target(${ARG_NAME} ALL DEPENDS ${binary})

    set(found ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}-corpus)
    file(MAKE_DIRECTORY ${found})
    # Bounded run, memory capped, leaks reported as failures; a small quarantine keeps the cap
    # about the code under test.
    add_test(NAME ${ARG_NAME}
             COMMAND ${binary} -max_total_time=${ARG_SECONDS} -rss_limit_mb=512
                     -max_len=${ARG_MAX_LEN} -detect_leaks=1 -seed=1 -print_final_stats=1
                     -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/ ${found} ${ARG_SEEDS})
    set_tests_properties(${ARG_NAME} PROPERTIES LABELS "${ARG_LABELS};fuzz" TIMEOUT 120
                         ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=32")
endfunction()
