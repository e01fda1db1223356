# Builds for the web with Debian's Emscripten: WebAssembly and its JavaScript, drawn through WebGL.
# VX_WEB_PREFIXES lists the install prefixes of the static WebAssembly libraries
# (scripts/build-web-deps prints them); run with scripts/emscripten-env.sh sourced.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

set(VX_WEB_PREFIXES "" CACHE STRING "Install prefixes of the static WebAssembly libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VX_WEB_PREFIXES)
# Before Emscripten's own sysroot, whose SDL2 package would fetch a port from the network.
list(PREPEND CMAKE_FIND_ROOT_PATH ${VX_WEB_PREFIXES})

include(${CMAKE_CURRENT_LIST_DIR}/cross-pkg-config.cmake)
vx_cross_pkg_config(PREFIXES ${VX_WEB_PREFIXES})
