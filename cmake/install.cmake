# Where `cmake --install` puts the programs and their files, the layout of the Debian package
# (debian/rules): the programs in bin (not games: it is an audio visualiser and a video tool, not
# a game), the media in share/vornitrax/media, which the programs find as ../share/vornitrax/media
# beside themselves, and the desktop entry, the icon at every size, the AppStream metainfo and
# the man pages where desktops and man look for them.
include(GNUInstallDirs)

install(TARGETS vornitrax vornitrax-capture RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The media that a release ships: all but their README, which is about the tools that make them.
file(GLOB vx_media_files ${PROJECT_SOURCE_DIR}/media/*)
list(FILTER vx_media_files EXCLUDE REGEX "/README\\.md$")
install(FILES ${vx_media_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/vornitrax/media)

install(FILES ${PROJECT_SOURCE_DIR}/desktop/vornitrax.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/org.vornitrax.Vornitrax.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/docs/man/vornitrax.1 ${PROJECT_SOURCE_DIR}/docs/man/vornitrax-capture.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Every size drawn on its own pixels, as the Windows icon holds them.
set(vx_icon_theme ${PROJECT_BINARY_DIR}/icons/hicolor)
add_custom_command(OUTPUT ${vx_icon_theme}.stamp
    COMMAND vx_make_icon_theme ${vx_icon_theme}
    COMMAND ${CMAKE_COMMAND} -E touch ${vx_icon_theme}.stamp
    DEPENDS vx_make_icon_theme
    COMMENT "Drawing the icon at every size"
    VERBATIM)
add_custom_target(vx_icon_theme ALL DEPENDS ${vx_icon_theme}.stamp)
install(DIRECTORY ${vx_icon_theme} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
