// SPDX-License-Identifier: GPL-3.0-or-later
#include "SdlPads.h"

#include <SDL.h>
#include <chrono>

namespace velloran::pad {

// Our numbers are SDL's.
static_assert(int(Button::A) == SDL_CONTROLLER_BUTTON_A);
// poll() passes SDL's button and axis numbers on unconverted and PadBridge casts them to these
// enums, so a differing number has to stop the build.
static_assert(int(Button::Back) == SDL_CONTROLLER_BUTTON_BACK);
static_assert(int(Button::Start) == SDL_CONTROLLER_BUTTON_START);
static_assert(int(Button::LeftStick) == SDL_CONTROLLER_BUTTON_LEFTSTICK);
static_assert(int(Button::LeftShoulder) == SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
static_assert(int(Button::RightShoulder) == SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
static_assert(int(Button::DpadUp) == SDL_CONTROLLER_BUTTON_DPAD_UP);
static_assert(int(Button::DpadRight) == SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
static_assert(int(Axis::LeftY) == SDL_CONTROLLER_AXIS_LEFTY);
static_assert(int(Axis::TriggerLeft) == SDL_CONTROLLER_AXIS_TRIGGERLEFT);
static_assert(int(Axis::TriggerRight) == SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
static_assert(int(Axis::RightY) == SDL_CONTROLLER_AXIS_RIGHTY);

namespace {
// The map holds plain pointers, which keeps SDL's header out of SdlPads.h; poll() puts only opened
// controllers there.
SDL_GameController* asController(void* p) {
    return static_cast<SDL_GameController*>(p);
}
} // namespace

SdlPads::SdlPads() {
    // The program keeps its own handling of signals; without a window of SDL's, controller
    // events also come while the window is in the background (the mapping decides).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    const auto start = std::chrono::steady_clock::now();
    // The hints come first because SDL reads the one about signals while it starts.
    m_ok = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    m_initUs = std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now() - start)
                   .count();
    // Copied at once: SDL keeps a single error text per thread, and a later failure replaces it.
    if (!m_ok)
        m_error = SDL_GetError();
}

SdlPads::~SdlPads() {
    if (!m_ok)
        return;
    // The controllers are closed while the subsystem still runs, since their handles do not
    // outlive it.
    for (auto& [id, controller] : m_open)
        SDL_GameControllerClose(asController(controller));
    m_open.clear();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

// Appends to out without clearing it, and empties SDL's queue in one call, so the events keep the
// order in which SDL queued them.
void SdlPads::poll(std::vector<PadEvent>& out) {
    if (!m_ok)
        return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_CONTROLLERDEVICEADDED: {
            // Here which is a device index, good only for opening; in the removal, button and axis
            // events it is the instance id. That is why the id is asked of the opened controller
            // and used as the key of m_open.
            SDL_GameController* controller = SDL_GameControllerOpen(event.cdevice.which);
            if (!controller)
                break;
            const int id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
            if (m_open.count(id)) {
                SDL_GameControllerClose(controller); // already open: SDL counts the opens
                break;
            }
            m_open[id] = controller;
            // Added goes out ahead of the axis values, so the mapping has connected the controller
            // before it gets its first positions.
            out.push_back({PadEvent::Added, id});
            // Where its stick and triggers are now (SDL reports only changes).
            for (SDL_GameControllerAxis axis :
                 {SDL_CONTROLLER_AXIS_LEFTY, SDL_CONTROLLER_AXIS_TRIGGERLEFT,
                  SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_CONTROLLER_AXIS_RIGHTY})
                out.push_back({PadEvent::AxisMotion, id, int(axis),
                               int(SDL_GameControllerGetAxis(controller, axis))});
            break;
        }
        case SDL_CONTROLLERDEVICEREMOVED: {
            const int id = event.cdevice.which;
            auto it = m_open.find(id);
            // A controller that could not be opened was never reported as added, so its removal is
            // not reported either.
            if (it == m_open.end())
                break;
            SDL_GameControllerClose(asController(it->second));
            m_open.erase(it);
            out.push_back({PadEvent::Removed, id});
            break;
        }
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            if (m_open.count(event.cbutton.which))
                out.push_back({event.type == SDL_CONTROLLERBUTTONDOWN ? PadEvent::ButtonDown
                                                                      : PadEvent::ButtonUp,
                               int(event.cbutton.which), int(event.cbutton.button)});
            break;
        case SDL_CONTROLLERAXISMOTION:
            if (m_open.count(event.caxis.which))
                out.push_back({PadEvent::AxisMotion, int(event.caxis.which), int(event.caxis.axis),
                               int(event.caxis.value)});
            break;
        default:
            break;
        }
    }
}

// SDL does this itself only for threads it created, and PadThread's is a std::thread. It is static
// because it runs after the SdlPads object is gone.
void SdlPads::threadEnds() {
    SDL_TLSCleanup();
}

void SdlPads::rumble(std::uint32_t milliseconds) {
    // Both motors run at full strength and SDL stops them when the time is up, so the call does
    // not block: 300 gives about a third of a second while polling goes on.
    for (auto& [id, controller] : m_open)
        if (SDL_GameControllerHasRumble(asController(controller)))
            SDL_GameControllerRumble(asController(controller), 0xFFFF, 0xFFFF, milliseconds);
}

void SdlPads::setLight(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    for (auto& [id, controller] : m_open)
        setLight(id, red, green, blue);
}

void SdlPads::setLight(int id, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    // The colour is queued by the window's thread, so the controller may have been unplugged by
    // the time it arrives; then nothing happens. find() is used because the map's index operator
    // would add a null controller under that id, and count() would include it.
    auto it = m_open.find(id);
    if (it != m_open.end() && SDL_GameControllerHasLED(asController(it->second)))
        SDL_GameControllerSetLED(asController(it->second), red, green, blue);
}

} // namespace velloran::pad
