// SPDX-License-Identifier: GPL-3.0-or-later
// The tests' locomotives, written as the unit writes its list and read through the program's own
// parser: the one place where a test gets a LocomotiveList.
#pragma once

#include "LocomotiveList.h"

#include <QByteArray>
#include <QtGlobal>

namespace velloran::test {

// The list of a text in the unit's form; a text the parser refuses ends the test program.
inline LocomotiveList ListOf(const QByteArray& text) {
    LocomotiveList list;
    const QString error = ParseLocomotiveList(text, list);
    if (!error.isEmpty())
        qFatal("a list fixture does not parse: %s", qPrintable(error));
    return list;
}

// Six locomotives in the forms of both generations of the unit: mfx, the two Motorola kinds on
// the same address, DCC, an sx1 the program does not drive; a function number left out
// (F0), F20 in a .funktionen_2 block, unused slots, states and fields of the newer units.
inline constexpr char SampleListText[] = R"([lokomotive]
version
 .minor=3
session
 .id=7
lokomotive
 .name=BR 53 Vapeur
 .vorname=BR 53
 .uid=0x400a
 .adresse=0xa
 .typ=mfx
 .sid=0xa
 .funktionen
 ..nr=0
 ..typ=1
 ..wert=1
 .funktionen
 ..nr=1
 ..typ=23
 .funktionen
 ..nr=2
 ..typ=138
 .funktionen
 ..nr=3
 ..typ=19
 .funktionen
 ..nr=4
lokomotive
 .name=Crocodile Bernina
 .uid=0x19
 .typ=mm_prg
 .inTraktion=0xffffffff
 .funktionen
 ..typ=1
 .funktionen
 ..nr=4
 ..typ=10
 ..typ2=31
lokomotive
 .name=Élan Électrique
 .uid=0xc003
 .typ=dcc
 .funktionen
 ..nr=0
 ..typ=1
 .funktionen
 ..nr=1
 ..typ=140
 .funktionen
 ..nr=2
 ..typ=52
lokomotive
 .name=Vieille Sx
 .uid=0x807
 .typ=sx1
lokomotive
 .name=Locotracteur
 .uid=0x19
 .typ=mm2_dil8
 .funktionen
 ..nr=0
 ..typ=3
 .blocks
 ..nr=0
 ..typ=99
lokomotive
 .name=Rame de Crémaillère
 .uid=0xc4d2
 .typ=dcc
 .funktionen
 ..nr=15
 .funktionen_2
 ..nr=20
 ..typ=48
 ..dauer2=4
 .funktionen_2
 ..nr=21
)";

inline LocomotiveList SampleList() {
    return ListOf(SampleListText);
}

} // namespace velloran::test
