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
velloran_test(tst_announcements SOURCES tst_announcements.cpp LIBS formfixture)
# Accessible names of the window's controls, in process (offscreen, free ports).
velloran_test(tst_accessiblenames SOURCES tst_accessiblenames.cpp LIBS window)
