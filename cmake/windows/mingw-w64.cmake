# Shared part of the mingw-w64 toolchain files; OVIX_MINGW_TRIPLET names the target.
set(CMAKE_SYSTEM_NAME Windows)
if(OVIX_MINGW_TRIPLET MATCHES "^i686")
    set(CMAKE_SYSTEM_PROCESSOR x86)
else()
    set(CMAKE_SYSTEM_PROCESSOR AMD64)
endif()

# The posix thread model: the cores use std::thread and std::mutex, which the win32 model of
# Debian's GCC 12 lacks. Its runtime is linked statically below, like libgcc and libstdc++.
set(CMAKE_C_COMPILER ${OVIX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OVIX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${OVIX_MINGW_TRIPLET}-windres)
set(CMAKE_OBJDUMP ${OVIX_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${OVIX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread go into each program and DLL, so that what is shipped needs
# only the DLLs every Windows system has.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
set(CMAKE_DLLTOOL ${OVIX_MINGW_TRIPLET}-dlltool)
