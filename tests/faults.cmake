# SPDX-License-Identifier: GPL-3.0-or-later
# The window under faults of the link: taken port, failing sends, wrong datagrams, floods.
velloran_test(tst_faults SOURCES tst_faults.cpp LIBS window unitsim widgettest)
# Its floods measure what the window drains while a modal box is open: beside another test's
# traffic (under Wine every datagram of every program goes through the one Wine server) the
# unit's reports it waits for are lost in the flood, so it runs alone.
set_tests_properties(tst_faults PROPERTIES RUN_SERIAL TRUE)
