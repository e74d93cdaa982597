# Desktop integration, manual pages, the operator's guide and the Debian
# package (./run package, or cpack -G DEB in the build folder). The version
# is the project's, as veltrix --version prints it.

set(VELTRIX_RELEASE_DATE 2026-12-20)                       # of this version; bump with it
set(VELTRIX_RELEASE_DATE_RFC "Sun, 20 Dec 2026 12:00:00 +0000")
set(VELTRIX_MAINTAINER "Equipe Veltrix <veltrix@example.com>" CACHE STRING "The package's maintainer")
set(VELTRIX_APP_ID org.veltrix.Veltrix)

set(dist ${PROJECT_SOURCE_DIR}/dist)
set(out ${CMAKE_BINARY_DIR}/dist)
file(MAKE_DIRECTORY ${out} ${out}/icons ${CMAKE_BINARY_DIR}/docs/img)

configure_file(${dist}/${VELTRIX_APP_ID}.metainfo.xml ${out}/${VELTRIX_APP_ID}.metainfo.xml @ONLY)
configure_file(${dist}/changelog.in ${out}/changelog @ONLY)
configure_file(${dist}/man/veltrix.1 ${out}/veltrix.1 @ONLY)
configure_file(${dist}/man/qdvsim.1 ${out}/qdvsim.1 @ONLY)

find_program(GZIP_EXECUTABLE gzip REQUIRED)
find_program(RSVG_CONVERT rsvg-convert)
# The system's Python, which Debian's python3-markdown belongs to, before
# any other on the PATH.
find_program(GUIDE_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(GUIDE_PYTHON python3)

# Manual pages and the changelog, compressed as Debian wants them (-n: no
# name or time inside, so the same input gives the same file).
set(dist_outputs)
foreach(f veltrix.1 qdvsim.1 changelog)
  add_custom_command(OUTPUT ${out}/${f}.gz
    COMMAND ${GZIP_EXECUTABLE} -9nf -k ${out}/${f}
    DEPENDS ${out}/${f}
    COMMENT "Compressing ${f}")
  list(APPEND dist_outputs ${out}/${f}.gz)
endforeach()

# The icon's bitmap sizes, rendered from the SVG.
set(VELTRIX_ICON_SIZES 16 22 24 32 48 64 128 256)
if(RSVG_CONVERT)
  foreach(size ${VELTRIX_ICON_SIZES})
    set(png ${out}/icons/${size}x${size}/veltrix.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out}/icons/${size}x${size}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${dist}/veltrix.svg
      DEPENDS ${dist}/veltrix.svg
      COMMENT "Rendering the ${size}x${size} icon")
    list(APPEND dist_outputs ${png})
  endforeach()
else()
  message(WARNING "rsvg-convert (Debian package librsvg2-bin) not found: the package gets the SVG icon only")
endif()

# The operator's guide as HTML, with its pictures beside it. The pictures
# are the ones kept in docs/img; ./run package makes them again from the
# demo station first (see tests/release/tst_screenshots.cpp).
set(guide_html)
file(GLOB guide_pictures CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/img/*.png)
set(guide_pictures_out)
foreach(pic ${guide_pictures})
  get_filename_component(name ${pic} NAME)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/docs/img/${name}
    COMMAND ${CMAKE_COMMAND} -E copy ${pic} ${CMAKE_BINARY_DIR}/docs/img/${name}
    DEPENDS ${pic})
  list(APPEND guide_pictures_out ${CMAKE_BINARY_DIR}/docs/img/${name})
endforeach()
if(GUIDE_PYTHON)
  execute_process(COMMAND ${GUIDE_PYTHON} -c "import markdown" RESULT_VARIABLE no_markdown OUTPUT_QUIET ERROR_QUIET)
  if(no_markdown EQUAL 0)
    set(guide_html ${CMAKE_BINARY_DIR}/docs/guia.html)
    add_custom_command(OUTPUT ${guide_html}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/docs
      COMMAND ${GUIDE_PYTHON} ${dist}/guide-html.py ${PROJECT_SOURCE_DIR}/docs/guia.md ${guide_html}
      DEPENDS ${PROJECT_SOURCE_DIR}/docs/guia.md ${dist}/guide-html.py
      COMMENT "Rendering the operator's guide")
  endif()
endif()
if(NOT guide_html)
  message(WARNING "python3-markdown not found: the package gets the guide as Markdown")
endif()
add_custom_target(dist ALL DEPENDS ${dist_outputs} ${guide_html} ${guide_pictures_out})

# What the package installs.
include(GNUInstallDirs)
install(TARGETS veltrix qdvsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${dist}/veltrix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${dist}/veltrix.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
if(RSVG_CONVERT)
  foreach(size ${VELTRIX_ICON_SIZES})
    install(FILES ${out}/icons/${size}x${size}/veltrix.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()
install(FILES ${out}/${VELTRIX_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${out}/veltrix.1.gz ${out}/qdvsim.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
set(docdir ${CMAKE_INSTALL_DATADIR}/doc/veltrix)
install(FILES ${out}/changelog.gz ${dist}/copyright DESTINATION ${docdir})
if(guide_html)
  install(FILES ${guide_html} DESTINATION ${docdir})
else()
  install(FILES ${PROJECT_SOURCE_DIR}/docs/guia.md DESTINATION ${docdir})
endif()
install(DIRECTORY ${CMAKE_BINARY_DIR}/docs/img DESTINATION ${docdir} FILES_MATCHING PATTERN "*.png")

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veltrix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VELTRIX_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELTRIX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own texts in Portuguese, and the SVG pictures of the pages: both are
# loaded at run time, so dpkg-shlibdeps cannot find them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "supervisory program for QDV field controllers
Veltrix is the supervisory program of an operator station that watches QDV
field controllers and data loggers. It reads them over a serial port,
directly or through a dialling modem, shows synoptic pages with live values,
animations and alarms, runs timed scripts and keeps the whole station in its
databases. The package also holds qdvsim, a simulator of QDV controllers on
a pseudo-terminal, for training and tests.
.
Em português: o Veltrix é o programa de supervisão de uma estação de
operação que acompanha controladores e registradores QDV. Ele os lê pela
porta serial, diretamente ou por um modem que disca, mostra telas sinóticas
com valores ao vivo, animações e alarmes, roda scripts programados e guarda
toda a estação nos seus bancos de dados. O qdvsim simula controladores QDV
num pseudo-terminal, para treinamento e testes.")
include(CPack)
