# Installation and the Debian package (`cmake --build <build> --target package`,
# or `cpack -G DEB` in the build folder). The layout under the prefix (/usr in
# the package):
#   lib/vst/korvane/Korvane.so, lib/vst/korvane/SampleData/
#       where Linux VST 2 hosts search, the samples beside the plug-in as it
#       expects them;
#   lib/korvane/KorvaneApp, lib/korvane/help/, lib/korvane/korvane-render,
#   lib/korvane/Korvane.so
#       the program and the renderer load the Korvane.so beside their own
#       executable, so a relative link there gives them the hosts' copy; the
#       plug-in resolves the link when it looks for its SampleData;
#   bin/korvane          the launcher: runs the program in the user's own folder;
#   bin/korvane-render   a link to lib/korvane/korvane-render (the renderer finds
#                        its folder from the resolved executable);
#   lib/lv2/korvane.lv2/{korvane.so,korvane_ui.so,*.ttl},
#   lib/lv2/korvane.lv2/SampleData
#       the LV2 instrument and its editor where LV2 hosts search; its
#       SampleData is a relative link to the VST 2 plug-in's, so the package
#       holds one set;
#   lib/lv2/korvane.lv2/ConcertData/  the concert grand, with its COPYING;
#   lib/lv2/korvane.lv2/korvane.clap, lib/clap/korvane.clap (a link to it)
#       the CLAP instrument where CLAP hosts search; it plays the LV2 bundle's
#       samples and opens its editor;
#   bin/korvane-mididump, bin/korvane-lv2-preset, share/man/man1/*.1.gz,
#   share/applications/korvane.desktop, share/icons/hicolor/*/apps/korvane.png,
#   share/doc/korvane/{copyright,changelog.gz}.
# Without KORVANE_BUILD_UI the program, its launcher, menu entry and icons are
# left out.

# A plug-in without its sounds plays nothing: no package without the sample set.
if(NOT KORVANE_SAMPLE_SET)
    message(STATUS "Korvane: no install rules or package: KORVANE_SAMPLE_SET is off")
    return()
endif()

set(KORVANE_PACKAGE_MAINTAINER "Korvane developers <korvane@example.org>" CACHE STRING
    "Maintainer field of the Debian package and its changelog")

set(korvane_plugin_dir lib/vst/korvane)
set(korvane_app_dir lib/korvane)
set(korvane_doc_dir share/doc/korvane)
set(korvane_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(korvane_generated ${CMAKE_BINARY_DIR}/packaging)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Man pages and the changelog are installed compressed, without time stamps, so
# that two builds of one source give the same package.
set(korvane_gzipped)
function(korvane_gzip source output)
    add_custom_command(
        OUTPUT ${output}
        COMMAND gzip -9n -c ${source} > ${output}
        DEPENDS ${source}
        VERBATIM)
    set(korvane_gzipped ${korvane_gzipped} ${output} PARENT_SCOPE)
endfunction()

# The plug-in and its sounds.
install(TARGETS Korvane LIBRARY DESTINATION ${korvane_plugin_dir})
install(DIRECTORY ${KORVANE_OUTPUT_DIR}/SampleData DESTINATION ${korvane_plugin_dir})

# Writes a relative symbolic link at install time (install() has no form for
# it). Its folder must have been installed already, so that it gets the
# folder permissions above rather than the umask's.
function(korvane_install_link target link)
    install(CODE "
        set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${link}\")
        message(STATUS \"Installing: \${link}\")
        file(REMOVE \"\${link}\")
        file(CREATE_LINK ${target} \"\${link}\" SYMBOLIC)")
endfunction()

# The program.
if(KORVANE_BUILD_UI)
    install(TARGETS KorvaneApp RUNTIME DESTINATION ${korvane_app_dir})
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/app/resources/help DESTINATION ${korvane_app_dir})
    install(PROGRAMS ${korvane_packaging}/korvane.sh DESTINATION bin RENAME korvane)
    install(FILES ${korvane_packaging}/korvane.desktop DESTINATION share/applications)
    # Icons are named korvane-<size>.png; each goes to the hicolor folder of its size.
    file(GLOB korvane_icons CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/app/resources/icons/korvane-*.png)
    foreach(icon IN LISTS korvane_icons)
        get_filename_component(name ${icon} NAME_WE)
        string(REGEX REPLACE "^korvane-([0-9]+)$" "\\1" size ${name})
        if(size MATCHES "^[0-9]+$")
            install(FILES ${icon} DESTINATION share/icons/hicolor/${size}x${size}/apps
                    RENAME korvane.png)
        endif()
    endforeach()
    korvane_gzip(${korvane_packaging}/man/korvane.1 ${korvane_generated}/korvane.1.gz)
endif()

# The tools.
install(TARGETS korvane-render RUNTIME DESTINATION ${korvane_app_dir})
korvane_gzip(${korvane_packaging}/man/korvane-render.1 ${korvane_generated}/korvane-render.1.gz)
install(TARGETS korvane-mididump RUNTIME DESTINATION bin)
korvane_gzip(${korvane_packaging}/man/korvane-mididump.1 ${korvane_generated}/korvane-mididump.1.gz)
korvane_install_link(../lib/korvane/korvane-render bin/korvane-render)
korvane_install_link(../vst/korvane/Korvane.so ${korvane_app_dir}/Korvane.so)

# The LV2 instrument and its preset tool.
set(korvane_lv2_bundle lib/lv2/korvane.lv2)
install(TARGETS korvane_lv2_plugin LIBRARY DESTINATION ${korvane_lv2_bundle})
# The editor, in a binary of its own; dpkg-shlibdeps adds the X11 and cairo
# libraries it links to the package's dependencies.
if(TARGET korvane_lv2_ui)
    install(TARGETS korvane_lv2_ui LIBRARY DESTINATION ${korvane_lv2_bundle})
endif()
set(korvane_lv2_turtle ${KORVANE_LV2_TURTLE})
list(TRANSFORM korvane_lv2_turtle PREPEND ${KORVANE_LV2_DIR}/korvane.lv2/)
install(FILES ${korvane_lv2_turtle} DESTINATION ${korvane_lv2_bundle})
korvane_install_link(../../vst/korvane/SampleData ${korvane_lv2_bundle}/SampleData)
# The concert grand, which only the LV2 instrument plays, with its licence
# (COPYING) inside; without it the instrument plays the classic set.
if(KORVANE_CONCERT_SET)
    install(DIRECTORY ${KORVANE_OUTPUT_DIR}/ConcertData DESTINATION ${korvane_lv2_bundle})
endif()
install(TARGETS korvane-lv2-preset RUNTIME DESTINATION bin)
# The CLAP instrument: C and C++ runtime only. It lies in the LV2 bundle,
# whose samples and editor it uses, and CLAP hosts find it through a link in
# /usr/lib/clap: a shared object right below /usr/lib would make CPack add
# ldconfig scripts, and the package would stay behind as "config-files" once
# removed.
install(TARGETS korvane_clap_plugin LIBRARY DESTINATION ${korvane_lv2_bundle})
install(DIRECTORY DESTINATION lib/clap)
korvane_install_link(../lv2/korvane.lv2/korvane.clap lib/clap/korvane.clap)
korvane_gzip(${korvane_packaging}/man/korvane-lv2-preset.1
             ${korvane_generated}/korvane-lv2-preset.1.gz)

configure_file(${korvane_packaging}/changelog.in ${korvane_generated}/changelog @ONLY)
korvane_gzip(${korvane_generated}/changelog ${korvane_generated}/changelog.gz)
add_custom_target(korvane_package_files ALL DEPENDS ${korvane_gzipped})
foreach(file IN LISTS korvane_gzipped)
    if(file MATCHES "\\.1\\.gz$")
        install(FILES ${file} DESTINATION share/man/man1)
    endif()
endforeach()
install(FILES ${korvane_packaging}/copyright ${korvane_generated}/changelog.gz
        DESTINATION ${korvane_doc_dir})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGE_CONTACT ${KORVANE_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KORVANE_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "prepared piano: VST 2, LV2 and CLAP instrument, desktop program")
# The summary above is the synopsis; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[Korvane is a sampled piano whose keys can each be altered the way objects
placed on piano strings change their sound: a screw, a bolt, a piece of
rubber, or the recording played backwards, each with a strength from 1.0
to 5.0.

The package holds the instrument as a VST 2 plug-in in /usr/lib/vst with
its sample set, rendered from the FluidR3_GM SoundFont; the same
instrument as an LV2 plug-in in /usr/lib/lv2, whose every key can be
prepared from the host's own controls, and as a CLAP plug-in in
/usr/lib/clap for hosts without LV2, with the same editor; the desktop
program KorvaneApp, with a Japanese user interface, which plays the
instrument from an 88-key keyboard and plays Standard MIDI Files through
it; and the command-line tools korvane-render (a MIDI file to a WAV file),
korvane-mididump and korvane-lv2-preset (the program's settings as LV2
presets).]=])
# Run-time libraries are found from the binaries; what they load by name at run
# time is listed here: Qt's X11 platform plug-in, and the face that stands in
# for the Japanese user interface's font. Without dpkg-shlibdeps CPack would
# quietly list no libraries at all, so packaging stops instead.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PRE_BUILD_SCRIPTS ${korvane_packaging}/require_shlibdeps.cmake)
if(KORVANE_BUILD_UI)
    list(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins fonts-ipafont-gothic)
    list(JOIN CPACK_DEBIAN_PACKAGE_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
endif()
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/out/")
include(CPack)
