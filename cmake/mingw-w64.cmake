# Cross compiling for 64-bit Windows with Debian's MinGW-w64 (the posix thread model, which
# std::thread and std::mutex need). Used by scripts/windows-deps.sh for the libraries and,
# chain-loaded by the cross-built Qt's qt.toolchain.cmake, for Lucen itself.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(LUCEN_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${LUCEN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUCEN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LUCEN_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${LUCEN_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${LUCEN_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# LUCEN_WIN_PREFIX: the cross-built libraries (scripts/windows-deps.sh prints it).
if(DEFINED ENV{LUCEN_WIN_PREFIX} AND NOT LUCEN_WIN_PREFIX)
    set(LUCEN_WIN_PREFIX $ENV{LUCEN_WIN_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${LUCEN_MINGW_TRIPLE} ${LUCEN_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must see only the cross-built .pc files, never the host's.
if(LUCEN_WIN_PREFIX)
    set(ENV{PKG_CONFIG_LIBDIR} ${LUCEN_WIN_PREFIX}/lib/pkgconfig)
    set(ENV{PKG_CONFIG_PATH} "")
    set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()

# One C++ runtime for Qt, the program and the tests: the toolchain's libstdc++-6.dll,
# libgcc_s_seh-1.dll and libwinpthread-1.dll go next to the programs (see
# scripts/package-windows.sh), so exceptions and the heap are shared across the DLLs.
