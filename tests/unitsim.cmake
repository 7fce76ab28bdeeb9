# SPDX-License-Identifier: GPL-3.0-or-later
# The simulated central unit: its library over real loopback UDP, and the executable's options.
velloran_test(tst_unitsim NOGUI SOURCES tst_unitsim.cpp LIBS unitsim)
add_dependencies(tst_unitsim velloran-unit-sim)
# Under Wine a host path is reached through drive Z:.
if(VELLORAN_WINE_ENV)
  set(drive "Z:")
endif()
target_compile_definitions(tst_unitsim PRIVATE
  VELLORAN_UNIT_SIM="${drive}$<TARGET_FILE:velloran-unit-sim>")
