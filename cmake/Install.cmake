# `cmake --install` for Linux: the launcher on the PATH under the lower-case name Debian expects,
# the GUI module in a private library folder, and what the desktop needs to list the program
# (desktop entry, icons, AppStream metainfo, manual page). Nothing refers back to the build tree.
include(GNUInstallDirs)

set(ZELMORA_EXECUTABLE radiozelmora)
set(ZELMORA_IDENTIFIER com.radiozelmora.desktop)
set(ZELMORA_PRODUCT_NAME "Radio Zelmora")
set(ZELMORA_RELEASE_DATE 2026-12-14)
set(ZELMORA_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/${ZELMORA_EXECUTABLE})

# The launcher finds the module relative to its own folder, so the installed tree can be moved
# (DESTDIR, another prefix) and still run.
cmake_path(RELATIVE_PATH CMAKE_INSTALL_FULL_LIBDIR BASE_DIRECTORY ${CMAKE_INSTALL_FULL_BINDIR}
           OUTPUT_VARIABLE _libdir_from_bindir)
cmake_path(APPEND _libdir_from_bindir ${ZELMORA_EXECUTABLE} OUTPUT_VARIABLE ZELMORA_MODULE_FROM_BINDIR)
target_compile_definitions(RadioZelmora PRIVATE "ZELMORA_GUI_MODULE_INSTALL_DIR=\"${ZELMORA_MODULE_FROM_BINDIR}\"")

install(PROGRAMS $<TARGET_FILE:RadioZelmora> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${ZELMORA_EXECUTABLE})
# install(PROGRAMS) is not stripped by `--strip` (only install(TARGETS) is, which cannot rename).
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}${CMAKE_INSTALL_FULL_BINDIR}/${ZELMORA_EXECUTABLE}\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")
# A loadable module, not a program: not executable, as Debian has shared objects.
install(TARGETS RadioZelmoraGui LIBRARY DESTINATION ${ZELMORA_MODULE_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

set(_packaging ${CMAKE_SOURCE_DIR}/packaging/linux)
set(_staged ${CMAKE_BINARY_DIR}/install)
configure_file(${_packaging}/${ZELMORA_IDENTIFIER}.desktop.in ${_staged}/${ZELMORA_IDENTIFIER}.desktop @ONLY)
configure_file(${_packaging}/${ZELMORA_IDENTIFIER}.metainfo.xml.in ${_staged}/${ZELMORA_IDENTIFIER}.metainfo.xml @ONLY)
configure_file(${_packaging}/${ZELMORA_EXECUTABLE}.1.in ${_staged}/${ZELMORA_EXECUTABLE}.1 @ONLY)
install(FILES ${_staged}/${ZELMORA_IDENTIFIER}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_staged}/${ZELMORA_IDENTIFIER}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_staged}/${ZELMORA_EXECUTABLE}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Icons in the hicolor theme under the identifier, the name the desktop entry and the autostart
# entry give. The bitmaps are rendered from the artwork as tools/make_art.sh does (its small
# artboard up to 32 px); without rsvg-convert, the committed renderings are installed instead.
set(_hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${_packaging}/${ZELMORA_IDENTIFIER}.svg DESTINATION ${_hicolor}/scalable/apps)
find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
  set(_art ${CMAKE_SOURCE_DIR}/tools/art/zelmora.svg)
  set(_rendered)
  foreach(size 16 24 32 48 64 128 256 512)
    set(artboard icon)
    if(size LESS_EQUAL 32)
      set(artboard icon-small)
    endif()
    set(png ${_staged}/icons/${size}/${ZELMORA_IDENTIFIER}.png)
    add_custom_command(OUTPUT ${png}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${_staged}/icons/${size}
                       COMMAND ${RSVG_CONVERT} --export-id=${artboard} --width=${size} --height=${size}
                               --format=png --output=${png} ${_art}
                       DEPENDS ${_art} VERBATIM)
    list(APPEND _rendered ${png})
    install(FILES ${png} DESTINATION ${_hicolor}/${size}x${size}/apps)
  endforeach()
  add_custom_target(zelmora_icons ALL DEPENDS ${_rendered})
else()
  message(STATUS "rsvg-convert not found: installing the committed icon sizes only (32, 128, 256)")
  install(FILES ${CMAKE_SOURCE_DIR}/icons/32x32.png DESTINATION ${_hicolor}/32x32/apps
          RENAME ${ZELMORA_IDENTIFIER}.png)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/128x128.png DESTINATION ${_hicolor}/128x128/apps
          RENAME ${ZELMORA_IDENTIFIER}.png)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/128x128@2x.png DESTINATION ${_hicolor}/256x256/apps
          RENAME ${ZELMORA_IDENTIFIER}.png)
endif()
