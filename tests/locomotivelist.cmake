# SPDX-License-Identifier: GPL-3.0-or-later
# The unit's locomotive list: the stream, the inflate and the text without a socket.
# (configwriter makes the streams the unit sends.)
velloran_test(tst_locomotivelist NOGUI SOURCES tst_locomotivelist.cpp LIBS locolist configwriter)
# The fetch over loopback TCP, from the simulated unit and each of its faults.
velloran_test(tst_locomotivelistfetch NOGUI SOURCES tst_locomotivelistfetch.cpp
  LIBS locolist unitsim)
