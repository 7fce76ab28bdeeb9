// SPDX-License-Identifier: GPL-3.0-or-later
// Where a key sits on the keyboard, independent of the layout, and which key it is in the
// numbering the keyboard shortcuts are written in (Windows virtual-key codes).
#pragma once

#include <QStringView>

class QKeyEvent;
class QLocale;

namespace velloran {

// The keyboard layouts whose printed keys the program knows (the guide's keyboard maps).
enum class KeyboardLayout { Us, Fr };

// The PC set-1 scan code of the key (low byte only), from the platform's native scan code:
// under X11 and Wayland the X key code minus 8, under Windows the native scan code. Where the
// platform gives none (0), a fixed table from the Qt key code for a US layout. 0 when unknown.
int KeyScanCode(const QKeyEvent& event);

// The Windows virtual-key code of the key: keypad keys 0x60..0x6F (also with Num Lock off,
// where keypad 7 arrives as Home with the keypad modifier), F1..F24 0x70..0x87, letters
// 0x41..0x5A, digits 0x30..0x39, and the usual codes of the other keys. 0 when unknown.
int KeyVirtualCode(const QKeyEvent& event);

// The layout of the keyboard in use, as far as the platform tells it: French for a French
// (AZERTY) keyboard, US for every other. Under X11 the server's first XKB layout ("fr"), under
// Windows the active keyboard layout (French, 0x040C); elsewhere (Wayland), or where the platform
// says nothing, the system's language (French of France or Monaco).
KeyboardLayout KeyboardLayoutInUse();
// The layout a language implies: French for French of France or Monaco, US otherwise.
KeyboardLayout KeyboardLayoutOfLocale(const QLocale& locale);
// The layout an XKB layout list names ("fr", "fr,us", "us"): its first layout.
KeyboardLayout KeyboardLayoutOfXkb(QStringView layouts);

namespace VirtualKey {
inline constexpr int Escape = 0x1B;
inline constexpr int Numpad0 = 0x60;
inline constexpr int Numpad1 = 0x61;
inline constexpr int Numpad9 = 0x69;
inline constexpr int Multiply = 0x6A;
inline constexpr int Add = 0x6B;
inline constexpr int Subtract = 0x6D;
inline constexpr int Decimal = 0x6E;
inline constexpr int Divide = 0x6F;
inline constexpr int F1 = 0x70;
inline constexpr int F2 = 0x71;
inline constexpr int F3 = 0x72;
inline constexpr int F5 = 0x74;
inline constexpr int F6 = 0x75;
inline constexpr int F7 = 0x76;
} // namespace VirtualKey

} // namespace velloran
