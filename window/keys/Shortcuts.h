// SPDX-License-Identifier: GPL-3.0-or-later
// The window's keyboard shortcuts as data: which key does what. FormKeyDown acts on what
// ShortcutOf finds; the keyboard maps of the user's guide are drawn from the same table.
#pragma once

#include <span>

namespace velloran {

// How far keypad plus and minus move the track bar.
inline constexpr int KeypadSpeedStep = 10;

enum class ShortcutAction {
    None,
    AddressDigit,    // keypad 1..9: start typing a new address with the digit (value)
    Protocol,        // F5..F7: select protocol item value (0 "MM2", 1 "DCC", 2 "mfx")
    DirectionChange, // keypad 0: buDirectionReverseClick
    Forward,         // keypad *: buForwardClick
    Reverse,         // keypad /: buReverseClick
    Faster,          // keypad +: track bar position - value (KeypadSpeedStep)
    Slower,          // keypad -: track bar position + value (KeypadSpeedStep)
    Function,        // a key of the main block by its position: toggle function value
    Picker,          // F2: the list of the unit's locomotives, to choose one by name
    Guide,           // F1: the user's guide, in the system's viewer
    EmergencyStop,   // Escape: the unit's emergency stop of the last accepted locomotive alone
    FunctionsPanel,  // F3: the functions panel "Fonctions" beside the window, opened or closed
};

struct Shortcut {
    ShortcutAction action = ShortcutAction::None;
    int value = 0;
    // The action needs a selected locomotive (AddrValid).
    bool needsLocomotive() const {
        return action != ShortcutAction::None && action != ShortcutAction::AddressDigit &&
               action != ShortcutAction::Protocol && action != ShortcutAction::Picker &&
               action != ShortcutAction::Guide && action != ShortcutAction::FunctionsPanel;
    }
};

// A key named by its Windows virtual-key code.
struct VirtualKeyShortcut {
    int virtualCode;
    Shortcut shortcut;
};

// A run of keys of one row of the main block, named by their PC set-1 scan codes, that toggle
// consecutive functions.
struct FunctionKeyRun {
    int firstScanCode;
    int lastScanCode;
    int firstFunction;
};

std::span<const VirtualKeyShortcut> VirtualKeyShortcuts();
std::span<const FunctionKeyRun> FunctionKeyRuns();

// What the key of this virtual-key code and scan code does: the virtual-key shortcuts first,
// then the function keys by scan code.
Shortcut ShortcutOf(int virtualCode, int scanCode);

// The virtual-key code of the first key that does this (0 when none does).
int VirtualKeyOf(ShortcutAction action, int value = 0);
// The scan code of the key that toggles function n (0 when none does).
int FunctionScanCode(int function);

} // namespace velloran
