# SPDX-License-Identifier: GPL-3.0-or-later
# The table of the functions' kinds against the guides' tables; the icons of the kinds and the
# reader of SVG path data that draws them.
# Under Wine a host path is reached through drive Z:.
if(VELLORAN_WINE_ENV)
  set(drive "Z:")
endif()
velloran_test(tst_functionkinds NOGUI SOURCES tst_functionkinds.cpp LIBS locolist)
target_compile_definitions(tst_functionkinds PRIVATE
  VELLORAN_DOCS_DIR="${drive}${PROJECT_SOURCE_DIR}/docs")
velloran_test(tst_functionicons SOURCES tst_functionicons.cpp LIBS svgpath formfixture)
