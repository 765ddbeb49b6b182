# Cross build for 32-bit Windows on x86 with MinGW-w64 (posix thread model), linked statically so that
# tweenfab.exe needs no compiler runtime DLLs beside it.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TWEENFAB_MINGW_PREFIX i686-w64-mingw32)
# Named in full: with both thread models installed the plain name leads to the win32 one.
set(CMAKE_C_COMPILER ${TWEENFAB_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TWEENFAB_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TWEENFAB_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TWEENFAB_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
