# Cross-compiling for 64-bit Windows with Debian's mingw-w64 compilers.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake ...
#
# The libraries come from the static prefix that scripts/build-windows
# builds: QV_WINDOWS_PREFIX (a cache variable or the environment), else
# ~/.cache/quelvane-mingw-prefix. Nothing is looked up in the build
# machine's own /usr.
#
# The "-posix" compilers are the ones with std::thread and std::mutex (the
# default "-win32" ones lack them).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QV_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QV_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${QV_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${QV_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT QV_WINDOWS_PREFIX)
  if(DEFINED ENV{QV_WINDOWS_PREFIX} AND NOT "$ENV{QV_WINDOWS_PREFIX}" STREQUAL "")
    set(QV_WINDOWS_PREFIX "$ENV{QV_WINDOWS_PREFIX}")
  else()
    set(QV_WINDOWS_PREFIX "$ENV{HOME}/.cache/quelvane-mingw-prefix")
  endif()
endif()
set(QV_WINDOWS_PREFIX "${QV_WINDOWS_PREFIX}" CACHE PATH "static mingw-w64 library prefix")
# try_compile projects read this file again: hand them the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QV_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${QV_MINGW_TRIPLE} ${QV_WINDOWS_PREFIX})
set(CMAKE_PREFIX_PATH ${QV_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives only: every program is one self-contained .exe.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# pkg-config answers from the prefix alone.
set(ENV{PKG_CONFIG_LIBDIR} "${QV_WINDOWS_PREFIX}/lib/pkgconfig:${QV_WINDOWS_PREFIX}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_ARGN --static)

# Windows 10 interfaces; static C and C++ runtimes, so that no mingw DLL has
# to travel with the programs.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
