# SPDX-License-Identifier: GPL-3.0-or-later
# The main window against the simulated central unit over real loopback UDP.

# The shared fixture: a shown TMainForm and a simulated unit wired to each other.
add_library(formfixture STATIC support/FormFixture.h support/FormFixture.cpp support/FrameText.h
  support/ListText.h)
target_include_directories(formfixture PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(formfixture PUBLIC window unitsim widgettest)

velloran_test(tst_mainform_window SOURCES tst_mainform_window.cpp LIBS formfixture)
velloran_test(tst_mainform_power SOURCES tst_mainform_power.cpp LIBS formfixture)
velloran_test(tst_mainform_selection SOURCES tst_mainform_selection.cpp LIBS formfixture)
velloran_test(tst_mainform_driving SOURCES tst_mainform_driving.cpp LIBS formfixture)
velloran_test(tst_mainform_reports SOURCES tst_mainform_reports.cpp LIBS formfixture)
velloran_test(tst_mainform_keys SOURCES tst_mainform_keys.cpp LIBS formfixture)
velloran_test(tst_mainform_held SOURCES tst_mainform_held.cpp LIBS formfixture)
# The commands waiting for the unit's answers (plain code).
velloran_test(tst_owncommands NOGUI SOURCES tst_owncommands.cpp LIBS throttle unitsim)
# The throttle's rules on their own: a clock, a sender that fails, input inside the pump.
velloran_test(tst_throttle NOGUI SOURCES tst_throttle.cpp LIBS throttle unitsim)
velloran_test(tst_announcements SOURCES tst_announcements.cpp LIBS formfixture)
# Accessible names of the window's controls, in process (offscreen, free ports).
velloran_test(tst_accessiblenames SOURCES tst_accessiblenames.cpp LIBS window)
# The tooltips (their keys, on disabled controls, names as written) and F1's guide; the
# tooltips on disabled controls once more on a real X server, and the layout that server has.
velloran_test(tst_tooltips SOURCES tst_tooltips.cpp LIBS formfixture)
if(NOT WIN32)
  add_test(NAME tst_tooltips_xvfb COMMAND tst_tooltips shownOnDisabledControls layoutOfTheXServer)
  set_tests_properties(tst_tooltips_xvfb PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
    ENVIRONMENT "VELLORAN_TEST_XVFB=1")
endif()
velloran_test(tst_guide SOURCES tst_guide.cpp LIBS formfixture)
# The emergency stop of the selected locomotive (Escape).
velloran_test(tst_mainform_estop SOURCES tst_mainform_estop.cpp LIBS formfixture)
# Where the functions panel goes beside the window (plain geometry).
velloran_test(tst_panelplacement NOGUI SOURCES tst_panelplacement.cpp LIBS panelplacement)
# The functions panel (F3) against the simulated unit.
velloran_test(tst_functionspanel SOURCES tst_functionspanel.cpp LIBS formfixture)
