# Cross toolchain for 32-bit Windows with Debian's MinGW-w64 compilers
# (g++-mingw-w64-i686).  Use it as
#
#     cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
#
# The win32 thread model throughout: its runtime needs no threading DLL, so
# with libgcc and libstdc++ linked in statically the engine and the launcher
# depend on kernel32 and the C runtime alone.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CALDERWICK_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${CALDERWICK_MINGW_PREFIX}-gcc-win32)
set(CMAKE_CXX_COMPILER ${CALDERWICK_MINGW_PREFIX}-g++-win32)
set(CMAKE_ASM_COMPILER ${CALDERWICK_MINGW_PREFIX}-gcc-win32)
set(CMAKE_RC_COMPILER ${CALDERWICK_MINGW_PREFIX}-windres)
set(CMAKE_AR ${CALDERWICK_MINGW_PREFIX}-gcc-ar-win32 CACHE FILEPATH "")
set(CMAKE_RANLIB ${CALDERWICK_MINGW_PREFIX}-gcc-ranlib-win32 CACHE FILEPATH "")

# The target's own libraries and headers only; programs of the build machine
# (Wine, objdump) are still found on its PATH.
set(CMAKE_FIND_ROOT_PATH /usr/${CALDERWICK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No link time in the headers: the linker would stamp every DLL and program
# with the moment it was linked, and one commit would never give the same
# files twice.  The loader does not read the stamp.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")
endforeach()

