// SPDX-License-Identifier: GPL-3.0-or-later
// The central unit's list of locomotives (its file lokomotive.cs2), as read by the program:
// each locomotive's name, UID, protocol and address, and the kind of each of its functions.
#pragma once

#include "UnitProtocol.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velloran {

struct LocomotiveFunction {
    int kind = 0;           // the function's kind (the low 7 bits of its ..typ); 0 = none
    bool momentary = false; // bit 7 of ..typ set: on while its key or button is held
    int duration = 0; // ..dauer, in seconds: a timed function goes off by itself; 0: not timed

    // Neither momentary nor timed: a press switches it on or off, and it stays so.
    bool toggles() const { return !momentary && duration <= 0; }
};

struct Locomotive {
    QString name;          // as the unit names it (UTF-8 in the file)
    std::uint32_t uid = 0; // .uid: what the unit addresses
    QByteArray type;       // .typ as written: mm2_prg, mm2_dil8, mm_prg, dcc, mfx, sx1, ...
    int protocol = -1;     // ProtocolMM2/DCC/Mfx, or -1 when the program does not drive it
    int address = 0;       // on that protocol, from the UID; 0 when outside its range
    std::array<LocomotiveFunction, FunctionCount> functions{};

    // A protocol the program drives and a UID inside that protocol's range.
    bool drivable() const { return AddressValid(protocol, address); }
};

using LocomotiveList = std::vector<Locomotive>;

// Limits of what ParseLocomotiveList reads: a longer line, or more locomotives, and the whole
// text is refused (a real unit's lines are well under 200 bytes, its lists a few hundred long).
inline constexpr std::size_t MaxLineLength = 4096; // bytes, without the line's end
inline constexpr std::size_t MaxLocomotives = 10000;
// The longest ..dauer taken as a timed function's duration, in seconds; a longer one is none.
inline constexpr std::uint32_t MaxFunctionDuration = 3600;

// Reads the text of the unit's list. On success fills list (in the file's order) and returns
// an empty string; otherwise returns why, in French, for the picker ("... n'est pas une liste
// de locomotives", ...), and leaves list empty.
QString ParseLocomotiveList(const QByteArray& text, LocomotiveList& list);

} // namespace velloran
