// SPDX-License-Identifier: GPL-3.0-or-later
// A virtual game controller with every button and axis of SDL's standard controller, as the
// tests, the journey's preloaded library and the benchmark attach it.
#pragma once

#include <SDL.h>

namespace velloran::test {

inline SDL_VirtualJoystickDesc standardPadDesc(const char* name) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1;
    desc.button_mask = (1u << (SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1)) - 1;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.name = name;
    return desc;
}

} // namespace velloran::test
