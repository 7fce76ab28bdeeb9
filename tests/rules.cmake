# SPDX-License-Identifier: GPL-3.0-or-later
# The window toolkit's event rules, each on a small form of its own.
velloran_test(tst_toolkitrules SOURCES tst_toolkitrules.cpp LIBS toolkit protocol)

# The same tests on xcb, in an Xvfb the test program starts on a display the server picks
# (window activation by a real X server; real pointer input through xdotool). Linux only.
if(NOT WIN32)
  add_test(NAME tst_toolkitrules_xvfb COMMAND tst_toolkitrules)
  set_tests_properties(tst_toolkitrules_xvfb PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
    ENVIRONMENT "VELLORAN_RULES_XVFB=1")
endif()
