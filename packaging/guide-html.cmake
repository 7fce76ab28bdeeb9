# SPDX-License-Identifier: GPL-3.0-or-later
# The user's guide as HTML, one page per language with its pictures embedded
# (guide-html.py): guide.html and guide.fr.html in this build folder, where F1 finds them from
# the build tree, installed into GUIDE_DESTINATION. GUIDE_README is what the guide's link to
# the README becomes; GUIDE_REQUIRED stops the configuration when python3-markdown is missing
# (otherwise the pages are left out, and F1 opens the repository's docs/guide*.md from a build
# tree).
function(velloran_guide_html)
  cmake_parse_arguments(G "GUIDE_REQUIRED" "GUIDE_DESTINATION;GUIDE_README" "" ${ARGN})
  find_program(VELLORAN_HOST_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH
    NO_CMAKE_FIND_ROOT_PATH)
  set(have_markdown FALSE)
  if(VELLORAN_HOST_PYTHON)
    execute_process(COMMAND ${VELLORAN_HOST_PYTHON} -c "import markdown"
      RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(status EQUAL 0)
      set(have_markdown TRUE)
    endif()
  endif()
  if(NOT have_markdown)
    if(G_GUIDE_REQUIRED)
      message(FATAL_ERROR "/usr/bin/python3 with python3-markdown is needed for the guide's HTML")
    endif()
    message(WARNING "python3-markdown is missing: the guide's HTML pages are not made")
    return()
  endif()
  set(guide_pictures keys-us.svg keys-fr.svg controller-map.svg controller-map.fr.svg
    screenshot.png picker.png guide/start-grey.png
    guide/start-found.png guide/address-invalid.png guide/address-manual.png guide/no-answer.png
    guide/bind-error.png guide/socket-error.png)
  list(TRANSFORM guide_pictures PREPEND ${PROJECT_SOURCE_DIR}/docs/)
  set(script ${PROJECT_SOURCE_DIR}/packaging/guide-html.py)
  set(guides "")
  foreach(guide guide guide.fr)
    set(html ${CMAKE_CURRENT_BINARY_DIR}/${guide}.html)
    add_custom_command(OUTPUT ${html}
      COMMAND ${VELLORAN_HOST_PYTHON} ${script} ${PROJECT_SOURCE_DIR}/docs/${guide}.md ${html}
              ${G_GUIDE_README}
      DEPENDS ${PROJECT_SOURCE_DIR}/docs/${guide}.md ${script} ${guide_pictures}
      VERBATIM)
    list(APPEND guides ${html})
  endforeach()
  add_custom_target(velloran-guide-html ALL DEPENDS ${guides})
  install(FILES ${guides} DESTINATION ${G_GUIDE_DESTINATION})
endfunction()
