# Builds for the web with Debian's Emscripten: WebAssembly and its JavaScript, drawn through WebGL.
# VX_WEB_PREFIXES lists the install prefixes of the static WebAssembly libraries
# (scripts/build-web-deps prints them); run with scripts/emscripten-env.sh sourced.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

set(VX_WEB_PREFIXES "" CACHE STRING "Install prefixes of the static WebAssembly libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VX_WEB_PREFIXES)
# Before Emscripten's own sysroot, whose SDL2 package would fetch a port from the network.
list(PREPEND CMAKE_FIND_ROOT_PATH ${VX_WEB_PREFIXES})

# pkg-config must see the WebAssembly libraries only, never the build machine's.
set(_vx_pc_dirs)
foreach(prefix IN LISTS VX_WEB_PREFIXES)
    list(APPEND _vx_pc_dirs ${prefix}/lib/pkgconfig)
endforeach()
string(REPLACE ";" ":" _vx_pc_dirs "${_vx_pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${_vx_pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
set(PKG_CONFIG_USE_CMAKE_PREFIX_PATH OFF)
