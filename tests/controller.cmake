# SPDX-License-Identifier: GPL-3.0-or-later
# Game controllers: the mapping alone, the SDL part with SDL's virtual controllers against the
# window and the simulated unit, and the picture of the map.
velloran_test(tst_controller_mapping NOGUI SOURCES tst_controller_mapping.cpp
  LIBS controllermapping)
velloran_test(tst_controller_sdl SOURCES tst_controller_sdl.cpp LIBS controller formfixture SDL2::SDL2)
target_compile_definitions(tst_controller_sdl PRIVATE SDL_MAIN_HANDLED)

# docs/controller-map.svg is what the generator makes from the map (after a change of the map:
# cmake --build <dir> --target controller-map-update).
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME controller_map_svg COMMAND ${CMAKE_COMMAND}
    -DGENERATOR=$<TARGET_FILE:velloran-controller-map>
    -DCOMMITTED=${PROJECT_SOURCE_DIR}/docs/controller-map.svg
    -DOUT=${CMAKE_CURRENT_BINARY_DIR}/controller-map-check.svg
    -P ${CMAKE_CURRENT_SOURCE_DIR}/controller-map-check.cmake)
endif()
