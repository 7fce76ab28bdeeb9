# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a committed picture of the controller map (English and French) differs from what
# the generator makes. GENERATOR, DOCS (the folder of the committed pictures), OUT_DIR.
foreach(name controller-map.svg controller-map.fr.svg)
  set(option "")
  if(name STREQUAL "controller-map.fr.svg")
    set(option --fr)
  endif()
  set(out ${OUT_DIR}/check-${name})
  # An empty option expands to no argument.
  execute_process(COMMAND ${GENERATOR} ${option} ${out} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${GENERATOR} ${option} failed: ${rc}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${out} ${DOCS}/${name}
                  RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    message(FATAL_ERROR "${DOCS}/${name} is not what the controller map makes; "
                        "run: cmake --build <build dir> --target controller-map-update")
  endif()
  message(STATUS "ok: ${DOCS}/${name} matches the controller map")
endforeach()
