// SPDX-License-Identifier: GPL-3.0-or-later
// What a locomotive's function does, from the kind the central unit's list gives it: one table
// of the kinds, with their French name (the window), their English name (the guide) and the
// icon the window shows for them. The tooltips, the functions panel and the guides' tables all
// read this one table.
#pragma once

#include "LocomotiveList.h"

#include <QString>

#include <span>

namespace velloran {

// One known kind (the low 7 bits of a function's ..typ).
struct FunctionKindInfo {
    int kind;            // 1..126
    const char* french;  // UTF-8: what the window shows
    const char* english; // what the English guide shows
    const char* icon;    // the name of its icon in the icon set (window/panel/icons/), or nullptr
};

// All the known kinds, by increasing kind; a kind appears once at most. Kind 0 (none) and the
// kinds of no known meaning are not in it.
std::span<const FunctionKindInfo> FunctionKinds();
// The entry of `kind` (typ & 0x7F), or nullptr when its meaning is unknown (or for 0).
const FunctionKindInfo* FindFunctionKind(int kind);

// "Feux", "Klaxon", ...; "Fonction, type n" for a kind of no known meaning; empty for 0 (none).
QString FunctionKindName(int kind);
// "momentanée", "temporisée, 3 s", or nothing for a toggle.
QString FunctionActText(const LocomotiveFunction& function);
// The kind's name with its act: "Sifflet (momentanée)", "Attelage (temporisée, 3 s)"; empty for
// a function without a kind (0).
QString FunctionKindText(const LocomotiveFunction& function);

} // namespace velloran
