// SPDX-License-Identifier: GPL-3.0-or-later
#include "Shortcuts.h"

#include "KeyPosition.h"

namespace velloran {

namespace {

using A = ShortcutAction;

// Read in both directions: ShortcutOf goes from code to action, VirtualKeyOf from action and value
// to code. Both take the first match, so a repeated code or a repeated action and value pair would
// hide the later entry.
constexpr VirtualKeyShortcut kVirtualKeyShortcuts[] = {
    {VirtualKey::Numpad1, {A::AddressDigit, 1}},
    {VirtualKey::Numpad1 + 1, {A::AddressDigit, 2}},
    {VirtualKey::Numpad1 + 2, {A::AddressDigit, 3}},
    {VirtualKey::Numpad1 + 3, {A::AddressDigit, 4}},
    {VirtualKey::Numpad1 + 4, {A::AddressDigit, 5}},
    {VirtualKey::Numpad1 + 5, {A::AddressDigit, 6}},
    {VirtualKey::Numpad1 + 6, {A::AddressDigit, 7}},
    {VirtualKey::Numpad1 + 7, {A::AddressDigit, 8}},
    {VirtualKey::Numpad9, {A::AddressDigit, 9}},
    {VirtualKey::F1, {A::Guide, 0}},
    {VirtualKey::F2, {A::Picker, 0}},
    {VirtualKey::F3, {A::FunctionsPanel, 0}},
    {VirtualKey::F5, {A::Protocol, 0}},
    {VirtualKey::F6, {A::Protocol, 1}},
    {VirtualKey::F7, {A::Protocol, 2}},
    {VirtualKey::Numpad0, {A::DirectionChange, 0}},
    {VirtualKey::Multiply, {A::Forward, 0}},
    {VirtualKey::Divide, {A::Reverse, 0}},
    {VirtualKey::Add, {A::Faster, KeypadSpeedStep}},
    {VirtualKey::Subtract, {A::Slower, KeypadSpeedStep}},
    {VirtualKey::Escape, {A::EmergencyStop, 0}},
};

// The digit row 1..0, the first letter row, the home row, the key left of 1 and the first key
// of the bottom row.
constexpr FunctionKeyRun kFunctionKeyRuns[] = {
    {2, 11, 1}, {16, 25, 11}, {30, 39, 21}, {41, 41, 0}, {44, 44, 31},
};

} // namespace

std::span<const VirtualKeyShortcut> VirtualKeyShortcuts() {
    return kVirtualKeyShortcuts;
}

std::span<const FunctionKeyRun> FunctionKeyRuns() {
    return kFunctionKeyRuns;
}

// The virtual-key table is tried first and wins if both codes match; function keys go by position,
// so they stay in place on any layout.
Shortcut ShortcutOf(int virtualCode, int scanCode) {
    for (const VirtualKeyShortcut& entry : kVirtualKeyShortcuts) {
        if (entry.virtualCode == virtualCode)
            return entry.shortcut;
    }
    for (const FunctionKeyRun& run : kFunctionKeyRuns) {
        // Both ends are inclusive. Scan code 18 falls in the run {16, 25, 11} and gives function
        // 11 + 18 - 16 = 13.
        if (scanCode >= run.firstScanCode && scanCode <= run.lastScanCode)
            return {A::Function, run.firstFunction + scanCode - run.firstScanCode};
    }
    // Reached by keys in neither table, such as scan code 12, which lies between two runs.
    return {};
}

// Action and value must both match: Protocol with 1 gives F6. Function keys are not in this table,
// so A::Function yields 0; FunctionScanCode serves those.
int VirtualKeyOf(ShortcutAction action, int value) {
    for (const VirtualKeyShortcut& entry : kVirtualKeyShortcuts) {
        if (entry.shortcut.action == action && entry.shortcut.value == value)
            return entry.virtualCode;
    }
    return 0;
}

// Inverse of the run lookup in ShortcutOf: function 25 gives 30 + 25 - 21 = 34, and function 0
// gives 41.
int FunctionScanCode(int function) {
    for (const FunctionKeyRun& run : kFunctionKeyRuns) {
        const int last = run.firstFunction + run.lastScanCode - run.firstScanCode;
        if (function >= run.firstFunction && function <= last)
            return run.firstScanCode + function - run.firstFunction;
    }
    // No run contains scan code 0, so it marks functions outside 0..31.
    return 0;
}

} // namespace velloran
