# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: cpack of this build tree into a temporary directory, then checks of the
# package's fields, files, desktop and AppStream data and libraries.
if(NOT WIN32)
add_test(NAME packaging_deb
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/packaging/check-deb.sh ${CMAKE_COMMAND}
                 ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
set_tests_properties(packaging_deb PROPERTIES TIMEOUT 300)
endif()

# The Windows zip: cpack -G ZIP into a temporary folder, then its layout, stripping, subsystems,
# icon, and that every DLL the programs load is in it or is one of Windows' own.
if(WIN32)
  add_test(NAME packaging_zip
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/windows/check-zip.sh --cpack ${CMAKE_CPACK_COMMAND}
                   ${CMAKE_BINARY_DIR} ${PROJECT_VERSION} ${CMAKE_OBJDUMP})
  set_tests_properties(packaging_zip PROPERTIES TIMEOUT 300)
endif()
