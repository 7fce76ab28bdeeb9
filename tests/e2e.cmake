# SPDX-License-Identifier: GPL-3.0-or-later
# End-to-end journeys: the real velloran-loc in its own Xvfb, real X input (xdotool, keys by X
# key code), velloran-unit-sim as the peer, checks on the wire and in the window's pixels.
# The program binds the fixed report port 15730, so the journeys share one resource lock and
# never run in parallel with each other; everything else keeps running beside them.
find_program(VELLORAN_PYTHON3 python3 HINTS /usr/bin)
# On Windows the journeys run against the unzipped programs (scripts/test's Windows stage).
if(VELLORAN_PYTHON3 AND NOT WIN32)
  # One test per journey, as journeys.py lists them (a change to it configures again).
  set(journeys_py ${CMAKE_CURRENT_LIST_DIR}/e2e/journeys.py)
  execute_process(COMMAND ${VELLORAN_PYTHON3} ${journeys_py} --list
                  OUTPUT_VARIABLE VELLORAN_E2E_JOURNEYS RESULT_VARIABLE listed
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT listed EQUAL 0 OR VELLORAN_E2E_JOURNEYS STREQUAL "")
    message(FATAL_ERROR "${journeys_py} --list did not list the journeys (${listed})")
  endif()
  string(REPLACE "\n" ";" VELLORAN_E2E_JOURNEYS "${VELLORAN_E2E_JOURNEYS}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${journeys_py}
               ${CMAKE_CURRENT_LIST_DIR}/e2e/harness.py)
  foreach(journey IN LISTS VELLORAN_E2E_JOURNEYS)
    add_test(NAME e2e_${journey}
             COMMAND ${VELLORAN_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/e2e/journeys.py
                     --loc $<TARGET_FILE:velloran-loc> --sim $<TARGET_FILE:velloran-unit-sim>
                     --workdir ${CMAKE_CURRENT_BINARY_DIR}/e2e ${journey})
    # Exit 77: a tool (Xvfb, xdotool, ImageMagick, setxkbmap; weston and Qt's Wayland plugin
    # for the Wayland journey) is missing outside CI.
    set_tests_properties(e2e_${journey} PROPERTIES
      LABELS e2e RESOURCE_LOCK port15730 TIMEOUT 120 SKIP_RETURN_CODE 77)
  endforeach()
endif()
