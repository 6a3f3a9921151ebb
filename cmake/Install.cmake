# What `cmake --install` puts under the prefix, and the Debian package that
# CPack makes of it (`cpack -G DEB` in the build folder).
include(GNUInstallDirs)

foreach(program quotedesk quoteserver quoteprobe)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

set(QD_DIST ${PROJECT_SOURCE_DIR}/dist)
if(TARGET quotedesk AND UNIX AND NOT APPLE)
  # The menu entry runs the launcher, which starts the program in the user's
  # data folder.
  install(PROGRAMS ${QD_DIST}/quotedesk-start DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${QD_DIST}/quotedesk.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  if(TARGET quotedesk_icon_files)
    install(DIRECTORY ${QD_ICON_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  endif()
endif()

if(UNIX AND NOT APPLE)
  set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME})
  install(FILES ${QD_DIST}/copyright DESTINATION ${doc_dir})
  # Debian wants the change log and the manual pages compressed, with no
  # time stamp inside.
  find_program(GZIP gzip)
  if(GZIP)
    set(gz_dir ${CMAKE_BINARY_DIR}/dist)
    set(gz_files "")
    set(man_pages "")
    if(TARGET quoteserver)
      list(APPEND man_pages quoteserver.1)
    endif()
    if(TARGET quoteprobe)
      list(APPEND man_pages quoteprobe.1)
    endif()
    if(TARGET quotedesk)
      list(APPEND man_pages quotedesk.1 quotedesk-start.1)
    endif()
    foreach(source changelog ${man_pages})
      if(source STREQUAL changelog)
        set(input ${QD_DIST}/changelog)
      else()
        set(input ${QD_DIST}/man/${source})
      endif()
      add_custom_command(OUTPUT ${gz_dir}/${source}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${gz_dir}
        COMMAND ${GZIP} -9nc ${input} > ${gz_dir}/${source}.gz
        DEPENDS ${input})
      list(APPEND gz_files ${gz_dir}/${source}.gz)
      if(NOT source STREQUAL changelog)
        install(FILES ${gz_dir}/${source}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
      endif()
    endforeach()
    add_custom_target(quotedesk_gz_files ALL DEPENDS ${gz_files})
    install(FILES ${gz_dir}/changelog.gz DESTINATION ${doc_dir})
  endif()
endif()

if(UNIX AND NOT APPLE)
  set(CPACK_GENERATOR DEB)
else()
  set(CPACK_GENERATOR ZIP)
endif()
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The quotedesk developers")
set(CPACK_PACKAGE_CONTACT "The quotedesk developers <quotedesk@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stock-quote ticker in the tray, for Traditional Chinese")
# One string: the lines of the long description, a blank line between paragraphs.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "quotedesk sits in the tray as a pair of animated eyes and every 15 seconds\n"
  "requests the quotes of up to five watched stocks from a quote server. Its\n"
  "window shows the date, a clock and a black ticker panel: each stock's name\n"
  "above its price and change, red for a rise, green for a fall. The latest\n"
  "ticker text also slides in from the screen's left edge in a small popup.\n"
  "The user interface is in Traditional Chinese.\n"
  "\n"
  "The package also holds quoteserver, a demo quote server, and quoteprobe,\n"
  "which shows what a quote page turns into.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Dependencies from the shared libraries the programs link, plus what Qt
# loads at run time: the X11 platform plugin, and fonts with the Traditional
# Chinese glyphs of the window and the ticker.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-arphic-uming | fonts-noto-cjk")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_INSTALL_DIRECTORY ${PROJECT_NAME})
set(CPACK_SET_DESTDIR OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
