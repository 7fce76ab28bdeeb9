# SPDX-License-Identifier: GPL-3.0-or-later
# End-to-end journeys: the real velloran-loc in its own Xvfb, real X input (xdotool, keys by X
# key code), velloran-unit-sim as the peer, checks on the wire and in the window's pixels.
# The program binds the fixed report port 15730, so the journeys share one resource lock and
# never run in parallel with each other; everything else keeps running beside them.
find_program(VELLORAN_PYTHON3 python3 HINTS /usr/bin)
set(VELLORAN_E2E_JOURNEYS
  discovery_go_stop
  selection
  driving
  speed_bar
  other_controller
  keyboard_us
  keyboard_fr
  bind_failure
  wayland
  reports_from_other_hosts
  picker
)
# On Windows the journeys run against the unzipped programs (scripts/test's Windows stage).
if(VELLORAN_PYTHON3 AND NOT WIN32)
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

# Accessible names of the window's controls, in process (offscreen, free ports).
velloran_test(tst_accessiblenames SOURCES e2e/tst_accessiblenames.cpp LIBS window)
