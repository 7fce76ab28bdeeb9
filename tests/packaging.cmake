# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: cpack of this build tree into a temporary directory, then checks of the
# package's fields, files, desktop and AppStream data, changelog, copyright and libraries, and
# lintian's verdict.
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
