// SPDX-License-Identifier: GPL-3.0-or-later
// The controller map: which control of a game controller acts as which control of the window,
// and when. One table, read by the mapping (ControllerMapping) and by the generator of the
// pictures docs/controller-map.svg and docs/controller-map.fr.svg, so they cannot drift apart.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace velloran::pad {

// SDL's standard controller buttons and axes, numbered as SDL numbers them
// (SDL_GameControllerButton, SDL_GameControllerAxis); the SDL part checks the numbers.
enum class Button : std::uint8_t {
    A, // south
    B, // east
    X, // west
    Y, // north
    Back,
    Guide,
    Start,
    LeftStick,
    RightStick,
    LeftShoulder,
    RightShoulder,
    DpadUp,
    DpadDown,
    DpadLeft,
    DpadRight,
    Count
};
enum class Axis : std::uint8_t { LeftX, LeftY, RightX, RightY, TriggerLeft, TriggerRight, Count };

// What a row of the map does.
enum class Act : std::uint8_t {
    Faster,             // keypad plus: faster by 10 through the track bar, repeats while held
    Slower,             // keypad minus: slower by 10, repeats while held
    StickSpeed,         // speed changes at a rate that follows the stick's deflection
    Forward,            // ">" (buForwardClick)
    Reverse,            // "<" (buReverseClick)
    DirectionReverse,   // "<|>" (buDirectionReverseClick)
    Function,           // toggles a function box as a click on it does
    Bank,               // held with A, B, X, Y: picks the functions F4..F31
    Go,                 // "G O" (buGOClick)
    Stop,               // "S T O P" (buStopClick), also while the window is not active
    PreviousLocomotive, // the previous locomotive of the unit's list (wrapping, greyed skipped)
    NextLocomotive,     // the next locomotive of the unit's list (wrapping, greyed skipped)
    EmergencyStop,      // Escape: the emergency stop of the last accepted locomotive alone
                        // (selected or not), also while the window is not active
};

// When a row acts (every row but Stop and EmergencyStop also needs the window to be the active
// window, and nothing acts while an error box is open).
enum class When : std::uint8_t {
    LocoSelected,       // a locomotive is selected
    StickRecentred,     // a locomotive is selected and the stick has been back in its dead zone
    BoxEnabled,         // a locomotive is selected and the function's box is enabled
    UnitKnown,          // the central unit's address is known
    UnitKnownAlways,    // the same, also while the window is not active
    LocoAcceptedAlways, // a locomotive has been accepted (selected now or before), also
                        // while the window is not active
    ListFetched         // the unit's locomotive list has been fetched in this session
};

enum class Kind : std::uint8_t { Button, Axis };

// What the pictures and the manual say about a row, in one language.
struct Text {
    std::string_view control; // the control as people know it on the usual controllers
    std::string_view actsAs;  // what it does
};

struct Row {
    Kind kind;
    std::uint8_t control;     // a Button or an Axis
    std::string_view sdlName; // SDL's name of the control (SDL_GameControllerGetStringFor...)
    Act act;
    int value; // Function: the function number without bank; Bank: the bank's bit
    When when;
    Text en; // docs/controller-map.svg
    Text fr; // docs/controller-map.fr.svg
};

// clang-format off
inline constexpr std::array<Row, 18> Map = {{
    {Kind::Button, std::uint8_t(Button::DpadUp), "dpup", Act::Faster, 0, When::LocoSelected,
     {"D-pad up", "faster by 10 (keypad +)"},
     {"Croix haut", "plus vite de 10 (pavé +)"}},
    {Kind::Button, std::uint8_t(Button::DpadDown), "dpdown", Act::Slower, 0, When::LocoSelected,
     {"D-pad down", "slower by 10 (keypad -)"},
     {"Croix bas", "moins vite de 10 (pavé -)"}},
    {Kind::Button, std::uint8_t(Button::DpadLeft), "dpleft", Act::PreviousLocomotive, 0,
     When::ListFetched,
     {"D-pad left", "previous locomotive of the list"},
     {"Croix gauche", "locomotive précédente de la liste"}},
    {Kind::Button, std::uint8_t(Button::DpadRight), "dpright", Act::NextLocomotive, 0,
     When::ListFetched,
     {"D-pad right", "next locomotive of the list"},
     {"Croix droite", "locomotive suivante de la liste"}},
    {Kind::Axis, std::uint8_t(Axis::LeftY), "lefty", Act::StickSpeed, 0, When::StickRecentred,
     {"Left stick, up / down", "speed: up faster, down slower"},
     {"Stick gauche, haut / bas", "vitesse : haut plus vite, bas moins vite"}},
    {Kind::Button, std::uint8_t(Button::RightShoulder), "rightshoulder", Act::Forward, 0,
     When::LocoSelected,
     {"Right bumper RB / R1", "\">\" forward"},
     {"Gâchette haute droite RB / R1", "« > » marche avant"}},
    {Kind::Button, std::uint8_t(Button::LeftShoulder), "leftshoulder", Act::Reverse, 0,
     When::LocoSelected,
     {"Left bumper LB / L1", "\"<\" reverse"},
     {"Gâchette haute gauche LB / L1", "« < » marche arrière"}},
    {Kind::Button, std::uint8_t(Button::LeftStick), "leftstick", Act::DirectionReverse, 0,
     When::LocoSelected,
     {"Left stick pressed L3", "\"<|>\" change direction"},
     {"Clic du stick gauche L3", "« <|> » inverser le sens"}},
    {Kind::Button, std::uint8_t(Button::A), "a", Act::Function, 0, When::BoxEnabled,
     {"A / Cross", "F0 (F4, F8, F12)"},
     {"A / Croix", "F0 (F4, F8, F12)"}},
    {Kind::Button, std::uint8_t(Button::B), "b", Act::Function, 1, When::BoxEnabled,
     {"B / Circle", "F1 (F5, F9, F13)"},
     {"B / Rond", "F1 (F5, F9, F13)"}},
    {Kind::Button, std::uint8_t(Button::X), "x", Act::Function, 2, When::BoxEnabled,
     {"X / Square", "F2 (F6, F10, F14)"},
     {"X / Carré", "F2 (F6, F10, F14)"}},
    {Kind::Button, std::uint8_t(Button::Y), "y", Act::Function, 3, When::BoxEnabled,
     {"Y / Triangle", "F3 (F7, F11, F15)"},
     {"Y / Triangle", "F3 (F7, F11, F15)"}},
    {Kind::Axis, std::uint8_t(Axis::TriggerLeft), "lefttrigger", Act::Bank, 1, When::BoxEnabled,
     {"Left trigger LT / L2", "held: F4-F7 (both: F12-F15)"},
     {"Gâchette gauche LT / L2", "tenue : F4-F7 (les deux : F12-F15)"}},
    {Kind::Axis, std::uint8_t(Axis::TriggerRight), "righttrigger", Act::Bank, 2, When::BoxEnabled,
     {"Right trigger RT / R2", "held: F8-F11 (both: F12-F15)"},
     {"Gâchette droite RT / R2", "tenue : F8-F11 (les deux : F12-F15)"}},
    {Kind::Axis, std::uint8_t(Axis::RightY), "righty", Act::Bank, 4, When::BoxEnabled,
     {"Right stick held up", "F16-F31 (A, B, X, Y, triggers)"},
     {"Stick droit tenu vers le haut", "F16-F31 (A, B, X, Y, gâchettes)"}},
    {Kind::Button, std::uint8_t(Button::Start), "start", Act::Go, 0, When::UnitKnown,
     {"Start / Options", "\"G O\""},
     {"Start / Options", "« G O »"}},
    {Kind::Button, std::uint8_t(Button::Back), "back", Act::Stop, 0, When::UnitKnownAlways,
     {"Back / Select / Share", "\"S T O P\" (also in the background)"},
     {"Back / Select / Share", "« S T O P » (même en arrière-plan)"}},
    {Kind::Button, std::uint8_t(Button::RightStick), "rightstick", Act::EmergencyStop, 0,
     When::LocoAcceptedAlways,
     {"Right stick pressed R3", "emergency stop of the loco (Esc)"},
     {"Clic du stick droit R3", "arrêt d'urgence de la loco (Échap)"}},
}};
// clang-format on

// The row of a button or axis, or nullptr when it does nothing.
constexpr const Row* RowOf(Kind kind, std::uint8_t control) {
    for (const Row& row : Map)
        if (row.kind == kind && row.control == control)
            return &row;
    return nullptr;
}

// The numbers of the map.
inline constexpr double DeadZone = 0.25;         // of the stick's travel
inline constexpr double StickFullRate = 500.0;   // speed steps per second at full deflection
inline constexpr std::int64_t StickFrameMs = 40; // at most 25 speed frames a second
inline constexpr std::int64_t FirstRepeatMs = 400;
inline constexpr std::int64_t RepeatMs = 50;
inline constexpr int TriggerHeld = 16384; // past half of the trigger's travel (0..32767)

} // namespace velloran::pad
