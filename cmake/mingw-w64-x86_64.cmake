# The cross build for 64-bit Windows: Debian's MinGW-w64 with POSIX threads (std::thread), and
# the libraries that tools/windows.sh builds from Debian's sources into MODE13_WINDOWS_LIBS.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw}-windres)

# Only Windows libraries are found: the MinGW sysroot (zlib) and the built ones, never the host's.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MODE13_WINDOWS_LIBS)
set(CMAKE_FIND_ROOT_PATH /usr/${mingw} ${MODE13_WINDOWS_LIBS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Every library is linked in statically, so that mode13.exe needs no DLL beside it.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
