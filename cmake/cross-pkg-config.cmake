# For the toolchain files: pkg-config must see the cross libraries only, never the build machine's.

# vx_cross_pkg_config(DIR... PREFIXES PREFIX...): pkg-config searches the folders given, then each
# prefix's lib/pkgconfig.
macro(vx_cross_pkg_config)
    cmake_parse_arguments(_vx_pc "" "" "PREFIXES" ${ARGN})
    set(_vx_pc_dirs ${_vx_pc_UNPARSED_ARGUMENTS})
    foreach(_vx_pc_prefix IN LISTS _vx_pc_PREFIXES)
        list(APPEND _vx_pc_dirs ${_vx_pc_prefix}/lib/pkgconfig)
    endforeach()
    string(REPLACE ";" ":" _vx_pc_dirs "${_vx_pc_dirs}")
    set(ENV{PKG_CONFIG_LIBDIR} "${_vx_pc_dirs}")
    set(ENV{PKG_CONFIG_PATH} "")
    set(PKG_CONFIG_USE_CMAKE_PREFIX_PATH OFF)
endmacro()
