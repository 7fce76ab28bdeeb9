// SPDX-License-Identifier: GPL-3.0-or-later
// The game controllers as SDL sees them: starts SDL's game-controller subsystem (no window, no
// signal handlers), opens each controller SDL reports, and turns SDL's events into ours. It only
// polls and reports; what the controls do is the mapping's business.
#pragma once

#include "ControllerMap.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velloran::pad {

struct PadEvent {
    enum Kind : std::uint8_t { Added, Removed, ButtonDown, ButtonUp, AxisMotion };
    Kind kind;
    int id;          // SDL's instance id of the controller
    int control = 0; // a Button or an Axis
    int value = 0;   // the axis value
};

class SdlPads {
public:
    SdlPads();
    ~SdlPads(); // closes the controllers; SDL stops when nobody else uses it

    SdlPads(const SdlPads&) = delete;
    SdlPads& operator=(const SdlPads&) = delete;

    // False when SDL could not start; error() says why.
    bool ok() const { return m_ok; }
    const std::string& error() const { return m_error; }
    // How long SDL took to start, in microseconds.
    std::int64_t initMicroseconds() const { return m_initUs; }

    // Takes what SDL has seen since the last call: controllers added and removed, buttons and
    // axes. New controllers are looked for here too.
    void poll(std::vector<PadEvent>& out);
    std::size_t count() const { return m_open.size(); }

    // Frees what SDL keeps for the calling thread; the last call of a thread that used SDL.
    static void threadEnds();

    // Feedback on every open controller that can give it.
    void rumble(std::uint32_t milliseconds);
    void setLight(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    // The same for one controller (just connected).
    void setLight(int id, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

private:
    bool m_ok = false;
    std::string m_error;
    std::int64_t m_initUs = 0;
    std::map<int, void*> m_open; // instance id -> SDL_GameController*
};

} // namespace velloran::pad
