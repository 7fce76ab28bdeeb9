# SPDX-License-Identifier: GPL-3.0-or-later
# The window toolkit (window/toolkit): its event rules, each on a small form of its own; the
# guarded boundary and the event pump, with a real listener as the peer; the paint pacing; the
# error box's texts. The window programs run once more on xcb in an Xvfb of their own.
velloran_test(tst_toolkitrules SOURCES tst_toolkitrules.cpp LIBS toolkit widgettest)
velloran_test_xvfb(tst_toolkitrules)
velloran_test(tst_boundary SOURCES tst_boundary.cpp LIBS toolkit protocol widgettest)
velloran_test_xvfb(tst_boundary)
velloran_test(tst_paintpacer SOURCES tst_paintpacer.cpp LIBS toolkit widgettest)
velloran_test_xvfb(tst_paintpacer)
velloran_test(tst_errorbox NOGUI SOURCES tst_errorbox.cpp LIBS toolkit)
