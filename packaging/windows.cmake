# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows zip and installer (cpack in the build tree, or scripts/windows):
#   velloran-loc-<version>-windows-x64.zip        one folder: the programs and all they load
#   velloran-loc-<version>-windows-x64-setup.exe  NSIS installer with a Start-menu entry
# Both hold the same files: the two programs, the DLLs and plugins they load (the one list
# windows/runtime-files.txt: Qt's DLLs, the platform and style plugins of this Qt, SDL2.dll, the
# mingw runtime), SDL2's licence, Qt's French texts, qt.conf, the licence and a short read-me in
# French and in English. Every binary is stripped.

# Qt's DLLs and plugins from the Qt for mingw that find_package found.
get_filename_component(qt_prefix "${QT6_INSTALL_PREFIX}" ABSOLUTE)
set(qt_bin ${qt_prefix}/${QT6_INSTALL_BINS})
set(qt_plugins ${qt_prefix}/${QT6_INSTALL_PLUGINS})

# Stripped copies, made at build time in windows-runtime/ (Qt for mingw keeps its debug data).
set(runtime ${CMAKE_CURRENT_BINARY_DIR}/windows-runtime)
set(runtime_files "")
get_filename_component(sdl_bin "${VELLORAN_SDL2_DLL}" DIRECTORY)
set(copies "")
foreach(from qt-bin qt-plugins sdl mingw)
  velloran_windows_runtime_files(paths ${from})
  foreach(path IN LISTS paths)
    get_filename_component(dir "${path}" DIRECTORY)
    get_filename_component(name "${path}" NAME)
    if(dir STREQUAL "")
      set(dir .)
    endif()
    if(from STREQUAL qt-bin)
      set(file ${qt_bin}/${path})
    elseif(from STREQUAL qt-plugins)
      set(file ${qt_plugins}/${path})
    elseif(from STREQUAL sdl)
      set(file ${sdl_bin}/${path})
    else()
      # Where the compiler takes it from (cmake/wine.cmake found them by the same names).
      set(file "")
      foreach(dll IN LISTS VELLORAN_MINGW_RUNTIME_DLLS)
        get_filename_component(dll_name "${dll}" NAME)
        if(dll_name STREQUAL name)
          set(file ${dll})
        endif()
      endforeach()
    endif()
    list(APPEND copies "${file}|${dir}")
  endforeach()
endforeach()
foreach(copy IN LISTS copies)
  string(REPLACE "|" ";" copy "${copy}")
  list(GET copy 0 from)
  list(GET copy 1 dir)
  if(NOT EXISTS "${from}")
    message(FATAL_ERROR "${from} is missing: is CMAKE_PREFIX_PATH the Qt for mingw?")
  endif()
  get_filename_component(name "${from}" NAME)
  set(to ${runtime}/${dir}/${name})
  add_custom_command(OUTPUT ${to}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${runtime}/${dir}
    COMMAND ${CMAKE_STRIP} --strip-unneeded -o ${to} ${from}
    DEPENDS ${from} VERBATIM)
  list(APPEND runtime_files ${to})
  install(FILES ${to} DESTINATION ${dir})
endforeach()
add_custom_target(windows-runtime ALL DEPENDS ${runtime_files})

# Qt's own French texts (the buttons of the standard boxes), where qt.conf says.
find_file(VELLORAN_QTBASE_FR qtbase_fr.qm PATHS /usr/share/qt6/translations NO_DEFAULT_PATH
  NO_CMAKE_FIND_ROOT_PATH)
if(NOT VELLORAN_QTBASE_FR)
  message(FATAL_ERROR "qtbase_fr.qm is missing (package qt6-translations-l10n)")
endif()
install(FILES ${VELLORAN_QTBASE_FR} DESTINATION translations)
install(FILES windows/qt.conf DESTINATION .)

# The texts, with Windows line ends.
configure_file(windows/LISEZMOI.txt.in ${CMAKE_CURRENT_BINARY_DIR}/LISEZMOI.txt @ONLY
  NEWLINE_STYLE CRLF)
configure_file(windows/README.txt.in ${CMAKE_CURRENT_BINARY_DIR}/README.txt @ONLY
  NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/LISEZMOI.txt ${CMAKE_CURRENT_BINARY_DIR}/README.txt
  ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
# SDL2.dll's own licence (zlib), as SDL ships it, with Windows line ends.
get_filename_component(sdl_prefix "${VELLORAN_SDL2_DLL}" DIRECTORY)
find_file(VELLORAN_SDL2_LICENSE LICENSE.txt PATHS ${sdl_prefix}/../share/licenses/SDL2
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT VELLORAN_SDL2_LICENSE)
  message(FATAL_ERROR "SDL2's LICENSE.txt is missing beside ${VELLORAN_SDL2_DLL}")
endif()
configure_file(${VELLORAN_SDL2_LICENSE} ${CMAKE_CURRENT_BINARY_DIR}/LICENSE-SDL2.txt @ONLY
  NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/LICENSE-SDL2.txt DESTINATION .)
# The licence of the icons inside velloran-loc.exe (window/panel/icons/): the icon set's own licence
# file and the Apache License 2.0's text, with the package and version they came from.
set(icons ${PROJECT_SOURCE_DIR}/window/panel/icons)
file(READ ${icons}/LICENSE VELLORAN_ICONS_LICENSE)
file(READ ${icons}/Apache-2.0.txt VELLORAN_APACHE_LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${icons}/LICENSE
  ${icons}/Apache-2.0.txt)
configure_file(windows/LICENSE-icons.txt.in ${CMAKE_CURRENT_BINARY_DIR}/LICENSE-icons.txt @ONLY
  NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/LICENSE-icons.txt DESTINATION .)

# The user's guide beside them: one HTML page per language with its pictures embedded; F1
# opens it.
include(${CMAKE_CURRENT_SOURCE_DIR}/guide-html.cmake)
velloran_guide_html(GUIDE_REQUIRED GUIDE_DESTINATION . GUIDE_README README.txt)

# --- CPack: ZIP and NSIS ----------------------------------------------------------------------------
set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_NAME velloran-loc)
set(CPACK_PACKAGE_VENDOR Velloran)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Velloran Commande Loc")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Velloran Commande Loc")
set(CPACK_PACKAGE_FILE_NAME velloran-loc-${PROJECT_VERSION}-windows-x64)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

set(CPACK_NSIS_PACKAGE_NAME "Velloran Commande Loc")
set(CPACK_NSIS_DISPLAY_NAME "Velloran Commande Loc ${PROJECT_VERSION}")
# A 64-bit installer (NSIS makes 32-bit ones unless told), into the 64-bit program folder.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
# The Start-menu entry starts velloran-loc.exe, which sits at the top of the installed folder.
set(CPACK_PACKAGE_EXECUTABLES velloran-loc "Velloran Commande Loc")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_INSTALLED_ICON_NAME velloran-loc.exe)
set(CPACK_NSIS_MUI_ICON ${VELLORAN_ICO})
set(CPACK_NSIS_MUI_UNIICON ${VELLORAN_ICO})
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# cpack reads this file once per generator: the zip unpacks to one folder of its own name, the
# installer has a name of its own.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/windows-cpack.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
  "# SPDX-License-Identifier: GPL-3.0-or-later\n"
  "if(CPACK_GENERATOR STREQUAL \"ZIP\")\n"
  "  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)\n"
  "elseif(CPACK_GENERATOR STREQUAL \"NSIS\")\n"
  "  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)\n"
  "  set(CPACK_PACKAGE_FILE_NAME \"${CPACK_PACKAGE_FILE_NAME}-setup\")\n"
  "endif()\n")

include(CPack)
