// SPDX-License-Identifier: GPL-3.0-or-later
// Readers for the texts the user types or pastes: integers and IPv4 addresses.
#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace velloran {

// Reads a text as an integer: optional leading blanks (U+0020 only), an optional "+" or "-",
// then decimal digits or a hexadecimal number introduced by "$", "x", "X", "0x" or "0X";
// nothing may follow, not even a blank. A decimal value must lie in the signed 32-bit range;
// a hexadecimal number may have up to eight significant digits and is taken as a 32-bit
// two's-complement pattern. nullopt when the text does not read as an integer.
std::optional<qint32> ReadInteger(QStringView text);

// ReadInteger, or defaultValue when the text does not read as an integer.
qint32 ReadIntegerDef(QStringView text, qint32 defaultValue);

// The test of a typed central-unit address: four parts split at the first three dots (the
// fourth part runs to the next dot or the end), each trimmed of characters up to U+0020 and
// read as an integer 0..255; at most a single dot may follow the fourth part.
bool IsValidIPv4(QStringView text);

// The canonical dotted-decimal form of a typed address (each part read again untrimmed:
// "0x"/"0X" hexadecimal, a leading "0" with only octal digits as octal, low 8 bits), or
// nullopt when the text fails the test above or has no canonical form.
std::optional<QString> CanonicalIPv4(QStringView text);

} // namespace velloran
