# Installation and the Debian package (`cpack -G DEB`, or `make package` at the top).
# The programs go to bin/, the help pages to share/orva/help (where the windows look for them
# when there is no help/ beside the program), the user unit to lib/systemd/user, and the desktop
# entry with its icon (the SVG and PNGs rendered from it) to the freedesktop places.
include(GNUInstallDirs)
# `make package` builds first; an install or cpack must not build the tests and benchmarks too.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(ORVA_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(ORVA_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)

# The unit names the installed program; a test swaps in the built one.
set(ORVA_DAEMON_PATH ${CMAKE_INSTALL_FULL_BINDIR}/orvad)
configure_file(${ORVA_PACKAGING_DIR}/orva.service.in ${ORVA_PACKAGING_OUT}/orva.service @ONLY)

# Man pages, compressed as Debian keeps them.
set(ORVA_MAN_PAGES)
foreach(page orva orvad)
  configure_file(${ORVA_PACKAGING_DIR}/${page}.1 ${ORVA_PACKAGING_OUT}/${page}.1 @ONLY)
  add_custom_command(OUTPUT ${ORVA_PACKAGING_OUT}/${page}.1.gz
    COMMAND gzip -9 -n -c ${ORVA_PACKAGING_OUT}/${page}.1 > ${ORVA_PACKAGING_OUT}/${page}.1.gz
    DEPENDS ${ORVA_PACKAGING_OUT}/${page}.1 COMMENT "Man page ${page}.1")
  list(APPEND ORVA_MAN_PAGES ${ORVA_PACKAGING_OUT}/${page}.1.gz)
endforeach()

# The icon in the sizes desktops ask for, rendered from the one drawing.
set(ORVA_ICON_SIZES 16 24 32 48 64 128 256)
set(ORVA_ICON_PNGS)
find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
  foreach(size ${ORVA_ICON_SIZES})
    set(png ${ORVA_PACKAGING_OUT}/icons/${size}x${size}/orva.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVA_PACKAGING_OUT}/icons/${size}x${size}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} ${ORVA_PACKAGING_DIR}/orva.svg -o ${png}
      DEPENDS ${ORVA_PACKAGING_DIR}/orva.svg COMMENT "Icon ${size}x${size}")
    list(APPEND ORVA_ICON_PNGS ${png})
  endforeach()
else()
  message(WARNING "rsvg-convert not found (Debian: librsvg2-bin): the package gets the SVG icon only")
endif()
add_custom_target(orva_packaging_files ALL DEPENDS ${ORVA_MAN_PAGES} ${ORVA_ICON_PNGS})

install(TARGETS orva orvad RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/help/ DESTINATION ${CMAKE_INSTALL_DATADIR}/orva/help)
install(FILES ${ORVA_PACKAGING_OUT}/orva.service DESTINATION ${CMAKE_INSTALL_PREFIX}/lib/systemd/user)
install(FILES ${ORVA_PACKAGING_DIR}/orva.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ORVA_PACKAGING_DIR}/orva.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(png ${ORVA_ICON_PNGS})
  get_filename_component(sizeDir ${png} DIRECTORY)
  get_filename_component(size ${sizeDir} NAME)
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps)
endforeach()
install(FILES ${ORVA_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orva)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orva)
set(CPACK_PACKAGE_VENDOR "Quennick")
set(CPACK_PACKAGE_VERSION ${ORVA_VERSION_TEXT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Multi-channel audio logging recorder")
set(CPACK_PACKAGE_DESCRIPTION "ORVA records every input channel of the sound cards around the clock,\n\
continuously or voice-activated, splits and compresses the recordings and deletes old ones.\n\
It comes as a desktop program (orva) and as a systemd user service without Qt (orvad).")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "ORVA maintainers <orva@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
# The libraries the programs link come from dpkg-shlibdeps; Qt's platform plugins are loaded at
# run time, so the windows need them named. The sound server is the session's business.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pipewire-pulse | pulseaudio, xdg-utils")
set(CPACK_STRIP_FILES ON)
include(CPack)
