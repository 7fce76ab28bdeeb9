# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: cpack of this build tree into a temporary directory, then checks of the
# package's fields, files, desktop and AppStream data and libraries.
add_test(NAME packaging_deb
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/packaging/check-deb.sh ${CMAKE_COMMAND}
                 ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
set_tests_properties(packaging_deb PROPERTIES TIMEOUT 300)
