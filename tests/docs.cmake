# SPDX-License-Identifier: GPL-3.0-or-later
# The user's guide: the keyboard maps and the manual pages' key tables as committed are those the
# build makes from the key tables (docs/keymaps), every relative link and picture of the guide and
# the README exists, the guide's HTML pages for the Windows zip are whole, the manual pages show
# their key tables whole on a terminal, and the guide names
# every option of the simulated unit and of scripts/run, and only commands and options that
# exist. Linux only (the maps are made by a program of the build).
if(NOT WIN32 AND TARGET velloran-keymaps AND TARGET velloran-unit-sim)
  # Debian's own interpreter, with python3-markdown, whatever python3 comes first on the PATH.
  find_program(VELLORAN_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
  add_test(NAME docs_guide
           COMMAND ${VELLORAN_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/docs/check-guide.py
                   ${PROJECT_SOURCE_DIR} ${VELLORAN_KEYMAPS_DIR} $<TARGET_FILE:velloran-unit-sim>)
  set_tests_properties(docs_guide PROPERTIES TIMEOUT 120)
endif()

# The check itself, on a copy of the pages: it passes there and catches each of a few faults (a
# changed map, a changed man-page row, a missing picture, a wrong anchor, a broken link, an
# option left out, a misspelt option, a command that does not exist).
if(NOT WIN32 AND TARGET velloran-keymaps AND TARGET velloran-unit-sim)
  add_test(NAME docs_guide_faults
           COMMAND ${VELLORAN_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/docs/check-guide.py --faults
                   ${PROJECT_SOURCE_DIR} ${VELLORAN_KEYMAPS_DIR} $<TARGET_FILE:velloran-unit-sim>)
  set_tests_properties(docs_guide_faults PROPERTIES TIMEOUT 180)
endif()
