# Install rules. Destinations are relative to the prefix wherever possible, so that
# `cmake --install build --prefix DIR` and DESTDIR both work without configuring again.
#
# Components: "batch" (the headless program and its manual) and "velbrin" (the X program,
# its manual, X resource file, desktop entry, MIME type and icon).
include(GNUInstallDirs)

install(TARGETS velbrin-batch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT batch)
install(FILES doc/velbrin-batch.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT batch)

# Everything for the window program goes only with it: without it (-DVELBRIN_X=OFF) a
# desktop entry or MIME binding would offer a program that is not there.
if(TARGET velbrin)
  set(VELBRIN_APPDEFAULTS_DIR "" CACHE PATH
    "Folder for the X resource file of class Velbrin; empty: chosen from the prefix at install time")

  # Where this system's libXt looks for application defaults (Debian: /etc/X11/app-defaults).
  set(velbrinSystemAppDefaults /etc/X11/app-defaults)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_get_variable(velbrinXtAppDefaults xt appdefaultdir)
    if(velbrinXtAppDefaults)
      set(velbrinSystemAppDefaults ${velbrinXtAppDefaults})
    endif()
  endif()

  install(TARGETS velbrin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT velbrin)
  install(FILES doc/velbrin.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT velbrin)
  install(FILES doc/velbrin.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT velbrin)
  install(FILES doc/velbrin.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages COMPONENT velbrin)
  install(FILES doc/velbrin.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
    COMPONENT velbrin)
  # The bitmaps the window shows too, for desktops that prefer them at small sizes.
  foreach(size ${VELBRIN_ICON_SIZES})
    install(FILES doc/icons/velbrin-${size}.png RENAME velbrin.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT velbrin)
  endforeach()

  # The app-defaults folder depends on the prefix given at install time, so it is chosen
  # then. libXt searches only its compiled-in folders (and XFILESEARCHPATH): with the
  # prefix /usr that is the system folder; under any other prefix the file goes below the
  # prefix and the user is told how to reach it. file(INSTALL) adds DESTDIR and records
  # the file in install_manifest.txt like the rules above.
  install(CODE "
    set(velbrinAppDefaults \"${VELBRIN_APPDEFAULTS_DIR}\")
    string(REGEX REPLACE \"/+$\" \"\" velbrinPrefix \"\${CMAKE_INSTALL_PREFIX}\")
    if(NOT velbrinAppDefaults)
      if(velbrinPrefix STREQUAL \"/usr\")
        set(velbrinAppDefaults \"${velbrinSystemAppDefaults}\")
      else()
        set(velbrinAppDefaults \"\${velbrinPrefix}/${CMAKE_INSTALL_DATADIR}/X11/app-defaults\")
      endif()
    elseif(NOT IS_ABSOLUTE \"\${velbrinAppDefaults}\")
      set(velbrinAppDefaults \"\${velbrinPrefix}/\${velbrinAppDefaults}\")
    endif()
    file(INSTALL DESTINATION \"\${velbrinAppDefaults}\" TYPE FILE RENAME Velbrin
         FILES \"${CMAKE_CURRENT_SOURCE_DIR}/doc/Velbrin.ad\")
    if(NOT velbrinAppDefaults STREQUAL \"${velbrinSystemAppDefaults}\")
      message(STATUS \"Note: the X toolkit does not search \${velbrinAppDefaults} by itself; \"
                     \"see FILES in velbrin(1) for how to make it find the Velbrin resource file.\")
    endif()
  " COMPONENT velbrin)

  # A direct install into a prefix whose desktop databases are in use refreshes them, so
  # that file managers offer Velbrin at once. Package builds (DESTDIR set) leave that to
  # the package system's triggers, and a prefix without databases gets none created.
  install(CODE "
    if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
      set(velbrinShare \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}\")
      find_program(velbrinUpdateMime update-mime-database)
      if(velbrinUpdateMime AND EXISTS \"\${velbrinShare}/mime/mime.cache\")
        execute_process(COMMAND \"\${velbrinUpdateMime}\" \"\${velbrinShare}/mime\")
      endif()
      find_program(velbrinUpdateDesktop update-desktop-database)
      if(velbrinUpdateDesktop AND EXISTS \"\${velbrinShare}/applications/mimeinfo.cache\")
        execute_process(COMMAND \"\${velbrinUpdateDesktop}\" -q \"\${velbrinShare}/applications\")
      endif()
      find_program(velbrinUpdateIcons gtk-update-icon-cache)
      if(velbrinUpdateIcons AND EXISTS \"\${velbrinShare}/icons/hicolor/icon-theme.cache\")
        execute_process(COMMAND \"\${velbrinUpdateIcons}\" -q -t \"\${velbrinShare}/icons/hicolor\")
      endif()
    endif()
  " COMPONENT velbrin)
endif()
