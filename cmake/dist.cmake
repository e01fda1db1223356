# The release build (scripts/dist): programs that run from the folder they are unpacked in.
# SDL2, libvorbis, libogg and the track decoder's libraries are static builds of our own (found
# through CMAKE_PREFIX_PATH); libpng and zlib link the system's static archives; SLEEF, which has
# none, is copied beside the programs into lib/.

# Links a pkg-config target to the static archives of its libraries, plus libm.
function(vx_link_archives target)
    set(archives)
    foreach(name IN LISTS ARGN)
        find_library(VX_ARCHIVE_${name} NAMES lib${name}.a REQUIRED)
        list(APPEND archives ${VX_ARCHIVE_${name}})
    endforeach()
    set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES ${archives} m)
endfunction()
vx_link_archives(PkgConfig::VORBIS ${VORBIS_LIBRARIES})
vx_link_archives(PkgConfig::PNG ${PNG_LIBRARIES})
# The libraries looked up from here on are static builds of our own (the track decoder's codecs and
# resampler, beside SDL2 on CMAKE_PREFIX_PATH), with no shared copy beside their archives: each
# target gets the archives of its dependencies too.
set(PKG_CONFIG_ARGN --static)

if(NOT TARGET SDL2::SDL2-static)
    message(FATAL_ERROR "The release build needs a static SDL2 on CMAKE_PREFIX_PATH (scripts/dist makes one)")
endif()

# The linker takes libstdc++'s archive members whole: the standard exceptions need the one with
# std::string's old ABI, which also holds a std::random_device constructor and so brings random.o
# and its call of arc4random (glibc 2.36). Dropping the sections that nothing reaches drops that
# call. The unwinder is the system's libgcc_s, because libgcc's static one finds frames with
# _dl_find_object (glibc 2.35). scripts/check-dist holds the archive to glibc 2.34.
add_link_options(-static-libstdc++ LINKER:--gc-sections)
# Only the folder beside the program: no path of the build machine is kept in it.
set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)
set(CMAKE_INSTALL_RPATH "$ORIGIN/lib")

# The shared SLEEF under its soname, so that the programs find it in lib/ of the build tree too.
if(TARGET PkgConfig::SLEEF)
    find_library(VX_SLEEF_LIBRARY NAMES sleef HINTS ${SLEEF_LIBRARY_DIRS} REQUIRED)
    file(REAL_PATH ${VX_SLEEF_LIBRARY} sleef_file)
    execute_process(COMMAND objdump -p ${sleef_file} OUTPUT_VARIABLE sleef_headers COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCH "SONAME +([^\n]+)" _ "${sleef_headers}")
    configure_file(${sleef_file} ${PROJECT_BINARY_DIR}/lib/${CMAKE_MATCH_1} COPYONLY)
endif()
