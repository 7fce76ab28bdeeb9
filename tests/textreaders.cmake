# SPDX-License-Identifier: GPL-3.0-or-later
# The text readers and the key-position helper.
velloran_test(tst_textreaders NOGUI SOURCES tst_textreaders.cpp LIBS textreaders)

velloran_test(tst_keyposition SOURCES tst_keyposition.cpp LIBS keyposition)
