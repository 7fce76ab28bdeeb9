# SPDX-License-Identifier: GPL-3.0-or-later
# The text readers and the key-position helper.
velloran_test(tst_textreaders NOGUI SOURCES tst_textreaders.cpp LIBS textreaders)

# KeyPosition.cpp belongs to the window library; its test builds it alone, with Qt Gui only.
velloran_test(tst_keyposition
  SOURCES tst_keyposition.cpp
          ${PROJECT_SOURCE_DIR}/window/KeyPosition.cpp
          ${PROJECT_SOURCE_DIR}/window/KeyPosition.h
          ${PROJECT_SOURCE_DIR}/window/KeyPositionDetail.h
  LIBS Qt6::Gui)
target_include_directories(tst_keyposition PRIVATE ${PROJECT_SOURCE_DIR}/window)
