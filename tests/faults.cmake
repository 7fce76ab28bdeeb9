# SPDX-License-Identifier: GPL-3.0-or-later
# The window under faults of the link: taken port, failing sends, wrong datagrams, floods.
velloran_test(tst_faults SOURCES tst_faults.cpp LIBS window unitsim widgettest)
