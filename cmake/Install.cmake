# Installing the clock as a desktop program, and packing it for users:
#   Linux:   cmake --install <build> [--prefix P]   or   cpack -G DEB   (in the build folder)
#   Windows: cpack -G ZIP                                                (in the build folder)
# Included from the top CMakeLists.txt once the porumin-clock target exists.

# The desktop entry, the AppStream metadata and the icons share this name, so that
# software centres and docks match them to each other.
set(PORUMIN_APP_ID io.github.porumin.clock)
set(PORUMIN_HOMEPAGE_URL "https://github.com/porumin/clock"
    CACHE STRING "Web page named in the package and the AppStream metadata")
set(PORUMIN_SCREENSHOT_URL
    "https://raw.githubusercontent.com/porumin/clock/main/docs/screenshot.png"
    CACHE STRING "Where software centres fetch the screenshot (docs/screenshot.png)")

set(PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)

set(CPACK_PACKAGE_NAME porumin-clock)
set(CPACK_PACKAGE_VENDOR "ねむり猫工作所")
set(CPACK_PACKAGE_CONTACT "ねむり猫工作所 <neko@example.com>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop mascot clock (ぽるみん時計)")
set(CPACK_PACKAGE_HOMEPAGE_URL ${PORUMIN_HOMEPAGE_URL})
# Built with debug information by default; users get the program without it.
set(CPACK_STRIP_FILES ON)
# Packages land in the build folder, whatever folder cpack is started from.
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})

if(WIN32)
  # ---- Windows: a zip with the program and a read-me, unpacked anywhere ---------------
  install(TARGETS porumin-clock RUNTIME DESTINATION .)
  # CR LF and a byte-order mark (in the source), so that every Notepad shows it right.
  configure_file(${PACKAGING_DIR}/windows/readme.txt.in ${PACKAGING_OUT}/readme.txt
                 @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PACKAGING_OUT}/readme.txt DESTINATION .)

  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  set(CPACK_GENERATOR ZIP)
  # One folder inside the zip: unpacking never scatters files into the current folder.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PACKAGE_FILE_NAME porumin-clock-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
  include(CPack)
  return()
endif()

# ---- Linux: the program, its menu entry, icons, metainfo and manual page ---------------
include(GNUInstallDirs)
install(TARGETS porumin-clock RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

configure_file(${PACKAGING_DIR}/porumin-clock.desktop.in
               ${PACKAGING_OUT}/${PORUMIN_APP_ID}.desktop @ONLY)
install(FILES ${PACKAGING_OUT}/${PORUMIN_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

configure_file(${PACKAGING_DIR}/porumin-clock.metainfo.xml.in
               ${PACKAGING_OUT}/${PORUMIN_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PACKAGING_OUT}/${PORUMIN_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

configure_file(${PACKAGING_DIR}/porumin-clock.1.in ${PACKAGING_OUT}/porumin-clock.1 @ONLY)
install(FILES ${PACKAGING_OUT}/porumin-clock.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The icon: the drawing itself for scalable themes, and the fixed sizes that menus and
# docks look for first, rendered from it at build time.
set(ICON_SOURCE ${PROJECT_SOURCE_DIR}/assets/src/icon.svg)
set(ICON_THEME_DIR ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${ICON_SOURCE} DESTINATION ${ICON_THEME_DIR}/scalable/apps
        RENAME ${PORUMIN_APP_ID}.svg)

find_program(PORUMIN_RSVG_CONVERT rsvg-convert)
if(PORUMIN_RSVG_CONVERT)
  set(ICON_PNGS)
  foreach(size 16 24 32 48 64 128 256)
    set(png ${PACKAGING_OUT}/icons/${size}x${size}/${PORUMIN_APP_ID}.png)
    add_custom_command(
      OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PACKAGING_OUT}/icons/${size}x${size}
      COMMAND ${PORUMIN_RSVG_CONVERT} --width ${size} --height ${size} --output ${png}
              ${ICON_SOURCE}
      DEPENDS ${ICON_SOURCE}
      COMMENT "Rendering the ${size}x${size} icon")
    list(APPEND ICON_PNGS ${png})
    install(FILES ${png} DESTINATION ${ICON_THEME_DIR}/${size}x${size}/apps)
  endforeach()
  add_custom_target(icons ALL DEPENDS ${ICON_PNGS})
else()
  message(STATUS "rsvg-convert not found: the icon is installed as SVG only "
                 "(install librsvg2-bin for the PNG sizes)")
endif()

# A Debian package of the same files under /usr. Its dependencies are worked out from
# the shared libraries the program links (dpkg-shlibdeps), so they follow the system
# it was built on.
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Not linked, but used: the Japanese font the windows are drawn with, and xdg-open for
# the About window's links.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic, xdg-utils")
# The summary above comes first; CPack indents these lines below it.
set(CPACK_PACKAGE_DESCRIPTION
    "One borderless window shaped like a girl sitting on a wooden block that\n\
carries an analog dial: her legs swing, her eyes blink and the hands show\n\
the local time. Everything outside the figure is see-through. Drag it with\n\
the left mouse button; right-click for the menu.")
include(CPack)
