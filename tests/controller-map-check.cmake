# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when the committed picture of the controller map differs from what the generator makes.
execute_process(COMMAND ${GENERATOR} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${COMMITTED} RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "${COMMITTED} is not what the controller map makes; "
                      "run: cmake --build <build dir> --target controller-map-update")
endif()
message(STATUS "ok: ${COMMITTED} matches the controller map")
