# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: cpack of this build tree into a temporary directory, then checks of the
# package's fields, files, desktop and AppStream data, changelog, copyright and libraries, and
# lintian's verdict.
if(NOT WIN32)
add_test(NAME packaging_deb
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/packaging/check-deb.sh ${CMAKE_COMMAND}
                 ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR} ${PROJECT_VERSION} ${PROJECT_SOURCE_DIR})
set_tests_properties(packaging_deb PROPERTIES TIMEOUT 300)

# The manual pages as built: they render without a warning, and velloran-unit-sim's page lists
# the options of its --help with their defaults.
add_test(NAME packaging_manpages
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/packaging/check-man.py
                 $<TARGET_FILE:velloran-unit-sim> ${CMAKE_BINARY_DIR}/packaging)
set_tests_properties(packaging_manpages PROPERTIES TIMEOUT 60)
endif()

# The Windows zip: cpack -G ZIP into a temporary folder, then its layout, stripping, subsystems,
# icon, and that every DLL the programs load is in it or is one of Windows' own.
if(WIN32)
  add_test(NAME packaging_zip
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/windows/check-zip.sh --cpack ${CMAKE_CPACK_COMMAND}
                   ${CMAKE_BINARY_DIR} ${PROJECT_VERSION} ${CMAKE_OBJDUMP})
  set_tests_properties(packaging_zip PROPERTIES TIMEOUT 300)
endif()
