# SPDX-License-Identifier: GPL-3.0-or-later
# The locomotive picker in the main window, against the simulated unit over loopback.
velloran_test(tst_picker SOURCES tst_picker.cpp LIBS formfixture)
