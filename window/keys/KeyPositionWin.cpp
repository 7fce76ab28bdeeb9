// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard layout in use under Windows.
#include "KeyPosition.h"

#include <windows.h>

namespace velloran {

KeyboardLayout KeyboardLayoutInUse() {
    // The keyboard layout's identifier is the high word of the active layout's handle.
    const auto layout = reinterpret_cast<quintptr>(GetKeyboardLayout(0));
    return ((layout >> 16) & 0xFFFF) == 0x040C ? KeyboardLayout::Fr : KeyboardLayout::Us;
}

} // namespace velloran
