# Installing the show as a Linux program (cmake --install, under any prefix) and its
# Debian package (cpack, run by scripts/package). Included by the top CMakeLists.txt.
#
#   bin/velorin, bin/velorin-capture
#   share/velorin/                      the music and the pictures (not config.ini: an
#                                       installed show keeps its settings per user)
#   share/applications/org.velorin.velorin.desktop   the menu entry
#   share/metainfo/org.velorin.velorin.metainfo.xml  what software centres show
#   share/icons/hicolor/256x256/apps/velorin.png
#   share/man/man6/velorin.6.gz, share/man/man1/velorin-capture.1.gz
#   share/doc/velorin/copyright         the licence, in Debian's machine-readable form
#   share/doc/velorin/changelog.gz      the releases, in Debian's changelog form
#   share/doc/velorin/screenshot.jpg    the software centres' screenshot
#
# The project's home, which the menu entry's and metadata's id (org.velorin.velorin)
# spells backwards: the metadata's links, the screenshot's address and the package's
# maintainer all live under it.
set(VELORIN_HOME velorin.org)
# The package's maintainer, also the licence's contact: a role address at the project's
# home rather than a person's, so that it stays right when the people change and mail
# to it reaches whoever maintains the show then.
set(VELORIN_MAINTAINER "velorin maintainers <maintainers@${VELORIN_HOME}>")

# Every folder the install makes gets the same mode whatever the umask of the build, so
# that two builds pack the same bytes.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS velorin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET velorin-capture)
  install(TARGETS velorin-capture RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The programs find this folder from their own place (app/version.h): keep them together.
install(FILES ${CMAKE_SOURCE_DIR}/data/velorin.mp3 DESTINATION ${CMAKE_INSTALL_DATADIR}/velorin)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/imagenes DESTINATION ${CMAKE_INSTALL_DATADIR}/velorin
  FILES_MATCHING PATTERN "*.jpg")

# Software centres join the metadata to the menu entry by name: both carry the id.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/org.velorin.velorin.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${CMAKE_CURRENT_LIST_DIR}/org.velorin.velorin.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/metainfo/org.velorin.velorin.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/metainfo/org.velorin.velorin.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# Made from data/imagenes/kiwi.jpg by tools/make_icon.sh.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/velorin.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)

# Manual pages carry the version, and are compressed as Debian wants them: gzip -9n,
# with no name or time stamp inside, so that two builds give the same bytes.
set(VELORIN_MAN_PAGES velorin.6 velorin-capture.1)
set(VELORIN_MAN_OUTPUTS)
foreach(page ${VELORIN_MAN_PAGES})
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  configure_file(${CMAKE_SOURCE_DIR}/docs/man/${page} ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
    COMMAND gzip -9n -f -k ${CMAKE_BINARY_DIR}/man/${page}
    DEPENDS ${CMAKE_BINARY_DIR}/man/${page}
    COMMENT "Compressing the manual page ${page}")
  list(APPEND VELORIN_MAN_OUTPUTS ${CMAKE_BINARY_DIR}/man/${page}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(velorin-man ALL DEPENDS ${VELORIN_MAN_OUTPUTS})

# The licence (LICENSE, the MIT licence) in the form Debian reads, generated from the one
# text so the two cannot part: its lines indented by one space, empty lines as " .".
file(READ ${CMAKE_SOURCE_DIR}/LICENSE VELORIN_LICENSE)
string(FIND "${VELORIN_LICENSE}" "Permission is hereby granted" grant)
if(grant LESS 0)
  message(FATAL_ERROR "LICENSE does not hold the MIT licence's grant")
endif()
string(SUBSTRING "${VELORIN_LICENSE}" ${grant} -1 VELORIN_LICENSE_TEXT)
string(STRIP "${VELORIN_LICENSE_TEXT}" VELORIN_LICENSE_TEXT)
string(REPLACE "\n\n" "\n.\n" VELORIN_LICENSE_TEXT "${VELORIN_LICENSE_TEXT}")
string(REPLACE "\n" "\n " VELORIN_LICENSE_TEXT " ${VELORIN_LICENSE_TEXT}")
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${VELORIN_LICENSE}")
set(VELORIN_COPYRIGHT "${CMAKE_MATCH_1}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${CMAKE_BINARY_DIR}/doc/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The changelog, compressed like the manual pages.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
  COMMAND gzip -9n -c ${CMAKE_CURRENT_LIST_DIR}/changelog > ${CMAKE_BINARY_DIR}/doc/changelog.gz
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog
  COMMENT "Compressing the changelog")
add_custom_target(velorin-changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Taken by packaging/make_screenshot.sh; the metadata names it at the project's home.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/screenshot.jpg DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: velorin_<version>_amd64.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velorin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "brask^zarv")
set(CPACK_PACKAGE_CONTACT ${VELORIN_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELORIN_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${VELORIN_HOME}/")
# Debian's synopsis names what the package is, with no article before it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time audiovisual demo that plays by itself")
# CPack puts the summary first and indents this text below it by one space; an empty
# line makes a new paragraph. Lines stay within 79 columns with that space.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The velorin demo by brask^zarv for solvenda '05, rebuilt for Linux: about
97 seconds of real-time OpenGL pictures driven by their music. A textured cube
turns in front of its own glowing trail and becomes a helical coil;
static-noise layers flicker in the colours of the music; a sine scroller, a
particle fountain, captions and two sliding panels follow, and the show closes
with a fade through its end picture. It flashes the whole screen in time with
the music.

velorin plays it in a window or full screen; velorin-capture renders it to a
video with its music (with ffmpeg).")
# The libraries the programs link are found by dpkg-shlibdeps. What is loaded at run
# time is named here: GLX (SDL opens libGL.so.1 itself), Mesa's drivers and the font;
# the capture needs ffmpeg, and EGL when it renders without a window system.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, libgl1-mesa-dri, fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg, libegl1, libegl-mesa0")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
