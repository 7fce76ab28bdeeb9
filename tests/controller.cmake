# SPDX-License-Identifier: GPL-3.0-or-later
# Game controllers: the mapping alone, the SDL part with SDL's virtual controllers against the
# window and the simulated unit, and the picture of the map.
velloran_test(tst_controller_mapping NOGUI SOURCES tst_controller_mapping.cpp
  LIBS controllermapping)
# No session bus for the tests: without an address the bus library that SDL starts would fork a
# launcher when a display is set (see tests/e2e/harness.py).
velloran_test(tst_controller_sdl SOURCES tst_controller_sdl.cpp LIBS controller formfixture SDL2::SDL2
  ENV DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent)
target_compile_definitions(tst_controller_sdl PRIVATE SDL_MAIN_HANDLED)

# The pictures' layout: every row in both languages, no two leader lines crossing.
velloran_test(tst_controller_map_svg NOGUI SOURCES tst_controller_map_svg.cpp
  LIBS controllermapsvg)
# docs/controller-map.svg and docs/controller-map.fr.svg are what the generator makes from the
# map (after a change of the map: cmake --build <dir> --target controller-map-update).
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME controller_map_svg COMMAND ${CMAKE_COMMAND}
    -DGENERATOR=$<TARGET_FILE:velloran-controller-map>
    -DDOCS=${PROJECT_SOURCE_DIR}/docs
    -DOUT_DIR=${CMAKE_CURRENT_BINARY_DIR}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/controller-map-check.cmake)
endif()

# The journey of the real program with a virtual controller attached from outside its code: a
# library of the tests preloaded into it. Linux only (Wine runs the Windows SDL2.dll).
if(VELLORAN_PYTHON3 AND NOT WIN32)
  add_library(velloran-virtual-pad MODULE e2e/VirtualPadPreload.cpp)
  target_include_directories(velloran-virtual-pad PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
  target_link_libraries(velloran-virtual-pad PRIVATE SDL2::SDL2)
  add_test(NAME e2e_controller
           COMMAND ${VELLORAN_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/journey_controller.py
                   --loc $<TARGET_FILE:velloran-loc> --sim $<TARGET_FILE:velloran-unit-sim>
                   --preload $<TARGET_FILE:velloran-virtual-pad>
                   --workdir ${CMAKE_CURRENT_BINARY_DIR}/e2e)
  set_tests_properties(e2e_controller PROPERTIES
    LABELS e2e RESOURCE_LOCK port15730 TIMEOUT 120 SKIP_RETURN_CODE 77)
endif()
