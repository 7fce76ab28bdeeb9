# SPDX-License-Identifier: GPL-3.0-or-later
# Running the cross-built Windows programs under Wine, for ctest: the emulator in front of every
# test executable, the prefix, and WINEPATH so that the programs find Qt's and mingw's DLLs.
# Sets VELLORAN_WINE_ENV (the tests' environment), VELLORAN_WINEPREFIX and
# VELLORAN_MINGW_RUNTIME_DLLS (full paths of the mingw runtime DLLs, also used to package) and
# VELLORAN_SDL2_DLL.
execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-loader
                OUTPUT_VARIABLE VELLORAN_WINE64 OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE _wine_found)
if(NOT _wine_found EQUAL 0)
  message(WARNING "no Wine loader (scripts/deps --windows installs it): the tests cannot run")
  set(VELLORAN_WINE64 wine64)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELLORAN_WINE64})

if(DEFINED ENV{WINEPREFIX})
  set(_prefix "$ENV{WINEPREFIX}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(_prefix "$ENV{XDG_CACHE_HOME}/velloran-loc/wine")
else()
  set(_prefix "$ENV{HOME}/.cache/velloran-loc/wine")
endif()
set(VELLORAN_WINEPREFIX "${_prefix}" CACHE PATH
    "Wine prefix of the tests (made by scripts/wine-prefix, which a test fixture runs)")

# A host path as Wine sees it (drive Z: is the host's root).
function(velloran_wine_path out path)
  string(REPLACE "/" "\\" path "${path}")
  set(${out} "Z:${path}" PARENT_SCOPE)
endfunction()

# The DLLs and plugins the programs load from beside them (packaging/windows/runtime-files.txt),
# as "PATH|FROM" items for this Qt: VELLORAN_WINDOWS_RUNTIME.
function(velloran_windows_runtime_files out from)
  execute_process(
    COMMAND ${CMAKE_SOURCE_DIR}/packaging/windows/runtime-files.sh ${Qt6_VERSION} ${from}
    OUTPUT_VARIABLE _paths OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "packaging/windows/runtime-files.txt: nothing for Qt ${Qt6_VERSION}")
  endif()
  string(REPLACE "\n" ";" _paths "${_paths}")
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${CMAKE_SOURCE_DIR}/packaging/windows/runtime-files.txt)
  set(${out} ${_paths} PARENT_SCOPE)
endfunction()

# The mingw runtime DLLs, where the compiler takes them from.
set(VELLORAN_MINGW_RUNTIME_DLLS "")
set(_dirs "")
velloran_windows_runtime_files(_mingw_dlls mingw)
foreach(dll IN LISTS _mingw_dlls)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE _file OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(_file "${_file}" REALPATH)
  if(NOT EXISTS "${_file}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} knows no ${dll}")
  endif()
  list(APPEND VELLORAN_MINGW_RUNTIME_DLLS "${_file}")
  get_filename_component(_dir "${_file}" DIRECTORY)
  list(APPEND _dirs "${_dir}")
endforeach()
list(REMOVE_DUPLICATES _dirs)

# Qt's DLLs are in the bin folder of the Qt for mingw that find_package found.
get_filename_component(_qt_bin "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" ABSOLUTE)
# SDL2.dll, where the SDL2 for mingw that find_package found keeps it.
get_target_property(VELLORAN_SDL2_DLL SDL2::SDL2 IMPORTED_LOCATION_RELEASE)
get_filename_component(_sdl_bin "${VELLORAN_SDL2_DLL}" DIRECTORY)
set(_winepath "")
foreach(_dir IN LISTS _qt_bin _sdl_bin _dirs)
  velloran_wine_path(_w "${_dir}")
  list(APPEND _winepath "${_w}")
endforeach()
# One list element for ctest's ENVIRONMENT: its semicolons escaped.
string(REPLACE ";" "\\;" _winepath "${_winepath}")

# Wine reads WINEDEBUG itself; -all keeps its fixme and err lines out of the tests' output.
set(VELLORAN_WINE_ENV
  "WINEPREFIX=${VELLORAN_WINEPREFIX}"
  "WINELOADER=${VELLORAN_WINE64}"
  "WINEDEBUG=-all"
  "WINEDLLOVERRIDES=winemenubuilder.exe=d"
  "WINEPATH=${_winepath}")
