# The Python interpreter of the process tests. Debian's own interpreter comes first: the sound
# comparison needs Debian's numpy, which a python3 earlier on PATH (pyenv, a virtual
# environment) does not see. -DPython3_EXECUTABLE=... still chooses another one.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "Python interpreter of the tests")
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

execute_process(COMMAND ${Python3_EXECUTABLE} -c "import numpy"
                RESULT_VARIABLE ovix_python_numpy OUTPUT_QUIET ERROR_QUIET)
if(NOT ovix_python_numpy EQUAL 0)
    message(FATAL_ERROR "${Python3_EXECUTABLE} cannot import numpy, which the sound comparison "
                        "of the call tests needs (Debian: python3-numpy, see scripts/deps.sh)")
endif()
