// SPDX-License-Identifier: GPL-3.0-or-later
// The status lamp: the track power as the central unit last reported it, and how each state is
// shown. The window keeps the state as a value and draws it from this table; a game
// controller's light reads the same table.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velloran {

// None until the unit has reported the track power.
enum class LampState : std::uint8_t { None, Stop, Go, Overload };

struct LampRgb {
    std::uint8_t r, g, b;
};

struct LampLook {
    const char* label; // lbStatus's text
    LampRgb outline;   // imStatus's circle
    LampRgb fill;
};

// By LampState. Before any report neither a label nor a circle is shown (a light is dark).
inline constexpr LampLook LampLooks[] = {
    {"", {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00}},
    {"Stop", {0x80, 0x00, 0x80}, {0xFF, 0x00, 0x00}},
    {"Go", {0x00, 0x80, 0x00}, {0xC0, 0xDC, 0xC0}},
    {"Surcharge", {0x80, 0x00, 0x80}, {0xFF, 0x00, 0x00}},
};

constexpr const LampLook& LookOf(LampState state) {
    return LampLooks[static_cast<std::size_t>(state)];
}

} // namespace velloran
