// SPDX-License-Identifier: GPL-3.0-or-later
// The characters printed on the keys of the main block, on a US and on a French keyboard. The
// guide's keyboard maps draw them, and the function boxes' tooltips name a key by them.
#pragma once

#include "KeyPosition.h"

#include <QString>
#include <span>

namespace velloran {

// One key: its PC set-1 scan code (the evdev code too, for these keys) and what it shows
// without and with Shift ("" where the key shows one character only).
struct PrintedKey {
    int scanCode;
    const char16_t* lower;
    const char16_t* upper;
};

std::span<const PrintedKey> PrintedKeys(KeyboardLayout layout);
// The key of this scan code on the layout; nullptr for a key that is not in the table.
const PrintedKey* PrintedKeyOf(KeyboardLayout layout, int scanCode);

} // namespace velloran
