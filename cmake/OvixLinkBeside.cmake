# Links the suite's shared libraries into a build folder, as they lie beside the programs in the
# program folder: cmake -DLIBRARIES=PATH|PATH... -DFOLDER=FOLDER -P OvixLinkBeside.cmake
# A library that is not built yet gets its link all the same; it resolves once it is.
string(REPLACE "|" ";" libraries "${LIBRARIES}")
foreach(library IN LISTS libraries)
    get_filename_component(name "${library}" NAME)
    get_filename_component(directory "${library}" DIRECTORY)
    if(NOT directory STREQUAL FOLDER)
        file(CREATE_LINK "${library}" "${FOLDER}/${name}" SYMBOLIC)
    endif()
endforeach()
