# SPDX-License-Identifier: GPL-3.0-or-later
# The simulated central unit: its library over real loopback UDP, and the executable's options.
velloran_test(tst_unitsim SOURCES tst_unitsim.cpp LIBS unitsim)
add_dependencies(tst_unitsim velloran-unit-sim)
target_compile_definitions(tst_unitsim PRIVATE
  VELLORAN_UNIT_SIM="$<TARGET_FILE:velloran-unit-sim>")
