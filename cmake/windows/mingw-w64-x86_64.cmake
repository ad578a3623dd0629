# Cross build for 64-bit Windows with Debian's mingw-w64 (preset windows-x64).
set(OVIX_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
