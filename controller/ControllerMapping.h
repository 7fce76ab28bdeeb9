// SPDX-License-Identifier: GPL-3.0-or-later
// The mapping from game-controller input and time to the window's actions: plain code, no SDL,
// no Qt. The caller feeds it the controllers' events with the time they were seen and the
// window's situation at that time, and calls tick() while moving() says a held control acts
// on its own (D-pad repeat, stick); it gets back the actions to run, in order.
#pragma once

#include "ControllerMap.h"

#include <cstdint>
#include <map>
#include <vector>

namespace velloran::pad {

// The window's situation, as the conditions of the map read it.
struct Context {
    bool unitKnown = false;         // CS2_IP_Got
    bool locoSelected = false;      // AddrValid
    bool locoAccepted = false;      // a locomotive has been accepted (LocomotiveAccepted)
    bool windowActive = false;      // the window is the active window
    bool errorBoxOpen = false;      // an error box is open
    std::uint32_t boxesEnabled = 0; // bit n: box F<n> is enabled
    bool listFetched = false;       // the unit's locomotive list has been fetched
};

struct Action {
    enum Kind : std::uint8_t {
        SpeedStep,        // value +1: faster by 10 (keypad plus); -1: slower by 10 (keypad minus)
        SpeedBy,          // value: speed change (positive: faster), through the track bar
        Forward,          // buForwardClick
        Reverse,          // buReverseClick
        DirectionReverse, // buDirectionReverseClick
        ToggleFunction,   // value: the function number; toggles its box as a click does
                          // (a momentary or timed function: its press, PressFunction)
        ReleaseFunction,  // value: the function number; the release of its button
        Go,               // buGOClick
        Stop,             // buStopClick
        ListedLocomotive, // value -1: the previous locomotive of the list; +1: the next one
        EmergencyStop,    // EmergencyStopLocomotive (as Escape)
    };
    Kind kind;
    int value = 0;
    friend bool operator==(const Action&, const Action&) = default;
};

// Whether a row's condition (the map's when column) holds in this situation; function: the
// function number for BoxEnabled.
bool Holds(When when, const Context& context, int function = -1);
// Whether an action may run in this situation: the condition of the map's row that makes it
// (checked when it is made and again when it runs).
bool Allowed(const Action& action, const Context& context);

class Mapping {
public:
    // The stick counts as away from its centre until a deflection is reported (the caller
    // reports the controller's current state right after connecting it).
    void connect(int id, std::int64_t now);
    // Its held controls stop acting at once; the functions its buttons held are released.
    void disconnect(int id);
    void disconnect(int id, std::vector<Action>& out);
    void button(int id, Button button, bool down, std::int64_t now, const Context& context,
                std::vector<Action>& out);
    // value: -32768..32767 for the sticks (up is negative), 0..32767 for the triggers. The
    // stick acts through tick(), which the caller runs after every batch of input.
    void axis(int id, Axis axis, int value, std::int64_t now, const Context& context);
    // The window's situation changed (or time went on): repeats and the stick act.
    void tick(std::int64_t now, const Context& context, std::vector<Action>& out);

    // A held control acts on its own: call tick() often (every few milliseconds).
    bool moving() const;
    std::size_t connected() const { return m_pads.size(); }

private:
    struct Pad {
        // D-pad: held and still acting (a deactivation ends it until the next press).
        int heldStep = 0; // +1 up, -1 down, 0 none
        std::int64_t nextRepeat = 0;
        double stick = 0;            // deflection of the left stick, -1..1, up positive
        bool known = false;          // a deflection has been reported since the connection
        bool armed = false;          // the stick has been back in its dead zone
        double owed = 0;             // speed change reached but not yet sent
        std::int64_t stickSince = 0; // time up to which the stick's change is counted
        bool leftTrigger = false;
        bool rightTrigger = false;
        bool rightStickUp = false; // the upper functions, F16..F31
        // The function each held function button pressed (the bank of its press).
        std::map<Button, int> heldFunctions;
    };
    void observe(const Context& context);
    void advanceStick(Pad& pad, std::int64_t now, const Context& context);
    static bool stickActs(const Pad& pad, const Context& context);

    std::map<int, Pad> m_pads;
    std::int64_t m_lastStickFrame = -1'000'000;
    Context m_last;
};

} // namespace velloran::pad
