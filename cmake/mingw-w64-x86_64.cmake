# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix threads: std::thread needs them).
# VX_MINGW_PREFIXES lists the install prefixes of the static MinGW libraries
# (scripts/build-windows-deps prints them); Debian's MinGW zlib lives in the compiler's own root.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VX_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VX_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VX_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${VX_MINGW_HOST}-windres)

set(VX_MINGW_PREFIXES "" CACHE STRING "Install prefixes of the static MinGW-w64 libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VX_MINGW_PREFIXES)

set(CMAKE_FIND_ROOT_PATH /usr/${VX_MINGW_HOST} ${VX_MINGW_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

include(${CMAKE_CURRENT_LIST_DIR}/cross-pkg-config.cmake)
vx_cross_pkg_config(/usr/${VX_MINGW_HOST}/lib/pkgconfig PREFIXES ${VX_MINGW_PREFIXES})
# Each library with the archives of its own dependencies.
set(PKG_CONFIG_ARGN --static)

# One self-contained exe that imports only Windows' own DLLs: static archives, never import
# libraries (Debian's MinGW zlib ships both), and no symbols in a release.
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-static.cmake)
# FLAC guards its stack and buffers through GCC's libssp, which -fstack-protector links, statically.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -fstack-protector")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
