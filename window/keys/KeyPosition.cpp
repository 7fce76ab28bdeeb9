// SPDX-License-Identifier: GPL-3.0-or-later
// Key positions (PC set-1 scan codes) and Windows virtual-key codes of key events.
//
// The scan code comes from the platform's native scan code where there is one: under X11 and
// Wayland it is the X key code, which is the Linux evdev code + 8, and evdev codes 1..88 (the
// main block, the function keys F1..F12 and the keypad) are the set-1 codes themselves; the
// extended keys (arrows, Home, keypad "/", right Ctrl, ...) have evdev codes of their own and are
// translated to the low byte of their set-1 code (E0 47 for Home gives 0x47, as under Windows).
// Under Windows the native scan code is the set-1 code. Events without a native code (offscreen,
// QTest) get the code of a US keyboard from the Qt key.
//
// The virtual-key code comes from the Qt key, which is the same on every platform, or under
// Windows from the native virtual key, the code itself (but for the keypad). Keypad keys
// carry Qt::KeypadModifier; with Num Lock off they arrive as navigation keys (keypad 7 as Home)
// and still count as the keypad digits. Where a platform left the modifier off, the native scan
// code still tells a keypad key by its position.
#include "KeyPosition.h"

#include "KeyPositionDetail.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <utility>

namespace velloran {

namespace keyposition {

namespace {

using Pair = std::pair<int, int>;

template <std::size_t N> int Lookup(const Pair (&table)[N], int from) {
    for (const auto& [key, value] : table) {
        if (key == from)
            return value;
    }
    return 0;
}

// The tables are laid out by hand: a key and its shifted symbol side by side.
// clang-format off
// Qt key of a US keyboard -> set-1 scan code (low byte), keys without the keypad modifier.
// Shifted symbols are listed too: Shift does not move a key.
constexpr Pair kUsScanCodes[] = {
    {Qt::Key_Escape, 0x01},
    {Qt::Key_1, 0x02}, {Qt::Key_Exclam, 0x02},
    {Qt::Key_2, 0x03}, {Qt::Key_At, 0x03},
    {Qt::Key_3, 0x04}, {Qt::Key_NumberSign, 0x04},
    {Qt::Key_4, 0x05}, {Qt::Key_Dollar, 0x05},
    {Qt::Key_5, 0x06}, {Qt::Key_Percent, 0x06},
    {Qt::Key_6, 0x07}, {Qt::Key_AsciiCircum, 0x07},
    {Qt::Key_7, 0x08}, {Qt::Key_Ampersand, 0x08},
    {Qt::Key_8, 0x09}, {Qt::Key_Asterisk, 0x09},
    {Qt::Key_9, 0x0A}, {Qt::Key_ParenLeft, 0x0A},
    {Qt::Key_0, 0x0B}, {Qt::Key_ParenRight, 0x0B},
    {Qt::Key_Minus, 0x0C}, {Qt::Key_Underscore, 0x0C},
    {Qt::Key_Equal, 0x0D}, {Qt::Key_Plus, 0x0D},
    {Qt::Key_Backspace, 0x0E},
    {Qt::Key_Tab, 0x0F}, {Qt::Key_Backtab, 0x0F},
    {Qt::Key_Q, 0x10}, {Qt::Key_W, 0x11}, {Qt::Key_E, 0x12}, {Qt::Key_R, 0x13},
    {Qt::Key_T, 0x14}, {Qt::Key_Y, 0x15}, {Qt::Key_U, 0x16}, {Qt::Key_I, 0x17},
    {Qt::Key_O, 0x18}, {Qt::Key_P, 0x19},
    {Qt::Key_BracketLeft, 0x1A}, {Qt::Key_BraceLeft, 0x1A},
    {Qt::Key_BracketRight, 0x1B}, {Qt::Key_BraceRight, 0x1B},
    {Qt::Key_Return, 0x1C},
    {Qt::Key_Control, 0x1D},
    {Qt::Key_A, 0x1E}, {Qt::Key_S, 0x1F}, {Qt::Key_D, 0x20}, {Qt::Key_F, 0x21},
    {Qt::Key_G, 0x22}, {Qt::Key_H, 0x23}, {Qt::Key_J, 0x24}, {Qt::Key_K, 0x25},
    {Qt::Key_L, 0x26},
    {Qt::Key_Semicolon, 0x27}, {Qt::Key_Colon, 0x27},
    {Qt::Key_Apostrophe, 0x28}, {Qt::Key_QuoteDbl, 0x28},
    {Qt::Key_QuoteLeft, 0x29}, {Qt::Key_AsciiTilde, 0x29},
    {Qt::Key_Shift, 0x2A},
    {Qt::Key_Backslash, 0x2B}, {Qt::Key_Bar, 0x2B},
    {Qt::Key_Z, 0x2C}, {Qt::Key_X, 0x2D}, {Qt::Key_C, 0x2E}, {Qt::Key_V, 0x2F},
    {Qt::Key_B, 0x30}, {Qt::Key_N, 0x31}, {Qt::Key_M, 0x32},
    {Qt::Key_Comma, 0x33}, {Qt::Key_Less, 0x33},
    {Qt::Key_Period, 0x34}, {Qt::Key_Greater, 0x34},
    {Qt::Key_Slash, 0x35}, {Qt::Key_Question, 0x35},
    {Qt::Key_Print, 0x37},
    {Qt::Key_Alt, 0x38}, {Qt::Key_AltGr, 0x38},
    {Qt::Key_Space, 0x39},
    {Qt::Key_CapsLock, 0x3A},
    {Qt::Key_F1, 0x3B}, {Qt::Key_F2, 0x3C}, {Qt::Key_F3, 0x3D}, {Qt::Key_F4, 0x3E},
    {Qt::Key_F5, 0x3F}, {Qt::Key_F6, 0x40}, {Qt::Key_F7, 0x41}, {Qt::Key_F8, 0x42},
    {Qt::Key_F9, 0x43}, {Qt::Key_F10, 0x44},
    {Qt::Key_NumLock, 0x45}, {Qt::Key_Pause, 0x45},
    {Qt::Key_ScrollLock, 0x46},
    // The navigation block: extended codes, whose low byte is that of the keypad key below.
    {Qt::Key_Home, 0x47}, {Qt::Key_Up, 0x48}, {Qt::Key_PageUp, 0x49},
    {Qt::Key_Left, 0x4B}, {Qt::Key_Right, 0x4D},
    {Qt::Key_End, 0x4F}, {Qt::Key_Down, 0x50}, {Qt::Key_PageDown, 0x51},
    {Qt::Key_Insert, 0x52}, {Qt::Key_Delete, 0x53},
    {Qt::Key_SysReq, 0x54},
    {Qt::Key_F11, 0x57}, {Qt::Key_F12, 0x58},
    {Qt::Key_Meta, 0x5B}, {Qt::Key_Super_L, 0x5B}, {Qt::Key_Super_R, 0x5C},
    {Qt::Key_Menu, 0x5D},
    {Qt::Key_F13, 0x64}, {Qt::Key_F14, 0x65}, {Qt::Key_F15, 0x66}, {Qt::Key_F16, 0x67},
    {Qt::Key_F17, 0x68}, {Qt::Key_F18, 0x69}, {Qt::Key_F19, 0x6A}, {Qt::Key_F20, 0x6B},
    {Qt::Key_F21, 0x6C}, {Qt::Key_F22, 0x6D}, {Qt::Key_F23, 0x6E}, {Qt::Key_F24, 0x76},
};

// Qt key with the keypad modifier -> set-1 scan code (low byte); both Num Lock states.
constexpr Pair kKeypadScanCodes[] = {
    {Qt::Key_7, 0x47}, {Qt::Key_Home, 0x47},
    {Qt::Key_8, 0x48}, {Qt::Key_Up, 0x48},
    {Qt::Key_9, 0x49}, {Qt::Key_PageUp, 0x49},
    {Qt::Key_Minus, 0x4A},
    {Qt::Key_4, 0x4B}, {Qt::Key_Left, 0x4B},
    {Qt::Key_5, 0x4C}, {Qt::Key_Clear, 0x4C},
    {Qt::Key_6, 0x4D}, {Qt::Key_Right, 0x4D},
    {Qt::Key_Plus, 0x4E},
    {Qt::Key_1, 0x4F}, {Qt::Key_End, 0x4F},
    {Qt::Key_2, 0x50}, {Qt::Key_Down, 0x50},
    {Qt::Key_3, 0x51}, {Qt::Key_PageDown, 0x51},
    {Qt::Key_0, 0x52}, {Qt::Key_Insert, 0x52},
    {Qt::Key_Period, 0x53}, {Qt::Key_Comma, 0x53}, {Qt::Key_Delete, 0x53},
    {Qt::Key_Asterisk, 0x37},
    {Qt::Key_Slash, 0x35},  // E0 35
    {Qt::Key_Enter, 0x1C},  // E0 1C
    {Qt::Key_Equal, 0x59},
};

// evdev codes above the main block -> set-1 scan code (low byte). evdev 1..88 need no table.
constexpr Pair kEvdevExtended[] = {
    {89, 0x73},  // KEY_RO
    {92, 0x79},  // KEY_HENKAN
    {93, 0x70},  // KEY_KATAKANAHIRAGANA
    {94, 0x7B},  // KEY_MUHENKAN
    {96, 0x1C},  // KEY_KPENTER, E0 1C
    {97, 0x1D},  // KEY_RIGHTCTRL, E0 1D
    {98, 0x35},  // KEY_KPSLASH, E0 35
    {99, 0x37},  // KEY_SYSRQ (Print Screen), E0 37
    {100, 0x38}, // KEY_RIGHTALT, E0 38
    {102, 0x47}, // KEY_HOME
    {103, 0x48}, // KEY_UP
    {104, 0x49}, // KEY_PAGEUP
    {105, 0x4B}, // KEY_LEFT
    {106, 0x4D}, // KEY_RIGHT
    {107, 0x4F}, // KEY_END
    {108, 0x50}, // KEY_DOWN
    {109, 0x51}, // KEY_PAGEDOWN
    {110, 0x52}, // KEY_INSERT
    {111, 0x53}, // KEY_DELETE
    {117, 0x59}, // KEY_KPEQUAL
    {119, 0x45}, // KEY_PAUSE
    {124, 0x7D}, // KEY_YEN
    {125, 0x5B}, // KEY_LEFTMETA
    {126, 0x5C}, // KEY_RIGHTMETA
    {127, 0x5D}, // KEY_COMPOSE (menu)
    {183, 0x64}, {184, 0x65}, {185, 0x66}, {186, 0x67}, // KEY_F13..KEY_F16
    {187, 0x68}, {188, 0x69}, {189, 0x6A}, {190, 0x6B}, // KEY_F17..KEY_F20
    {191, 0x6C}, {192, 0x6D}, {193, 0x6E}, {194, 0x76}, // KEY_F21..KEY_F24
};

// Qt key with the keypad modifier -> virtual-key code, both Num Lock states.
constexpr Pair kKeypadVirtualCodes[] = {
    {Qt::Key_0, 0x60}, {Qt::Key_Insert, 0x60},
    {Qt::Key_1, 0x61}, {Qt::Key_End, 0x61},
    {Qt::Key_2, 0x62}, {Qt::Key_Down, 0x62},
    {Qt::Key_3, 0x63}, {Qt::Key_PageDown, 0x63},
    {Qt::Key_4, 0x64}, {Qt::Key_Left, 0x64},
    {Qt::Key_5, 0x65}, {Qt::Key_Clear, 0x65},
    {Qt::Key_6, 0x66}, {Qt::Key_Right, 0x66},
    {Qt::Key_7, 0x67}, {Qt::Key_Home, 0x67},
    {Qt::Key_8, 0x68}, {Qt::Key_Up, 0x68},
    {Qt::Key_9, 0x69}, {Qt::Key_PageUp, 0x69},
    {Qt::Key_Asterisk, 0x6A},
    {Qt::Key_Plus, 0x6B},
    {Qt::Key_Minus, 0x6D},
    {Qt::Key_Period, 0x6E}, {Qt::Key_Comma, 0x6E}, {Qt::Key_Delete, 0x6E},
    {Qt::Key_Slash, 0x6F},
};

// Set-1 position of a keypad key (low byte) -> virtual-key code, for keypad keys that came
// without the keypad modifier: the position names the key whatever the Num Lock state.
constexpr Pair kKeypadPositionVirtualCodes[] = {
    {0x52, 0x60}, {0x4F, 0x61}, {0x50, 0x62}, {0x51, 0x63}, {0x4B, 0x64},
    {0x4C, 0x65}, {0x4D, 0x66}, {0x47, 0x67}, {0x48, 0x68}, {0x49, 0x69},
    {0x37, 0x6A}, {0x4E, 0x6B}, {0x4A, 0x6D}, {0x53, 0x6E}, {0x35, 0x6F},
    {0x1C, 0x0D},
};

// Qt key -> virtual-key code for every other key. The OEM punctuation codes are those of a US
// keyboard; shifted symbols name their key.
constexpr Pair kVirtualCodes[] = {
    {Qt::Key_Backspace, 0x08},
    {Qt::Key_Tab, 0x09}, {Qt::Key_Backtab, 0x09},
    {Qt::Key_Clear, 0x0C},
    {Qt::Key_Return, 0x0D}, {Qt::Key_Enter, 0x0D},
    {Qt::Key_Shift, 0x10}, {Qt::Key_Control, 0x11}, {Qt::Key_Alt, 0x12}, {Qt::Key_AltGr, 0x12},
    {Qt::Key_Pause, 0x13}, {Qt::Key_CapsLock, 0x14},
    {Qt::Key_Escape, 0x1B},
    {Qt::Key_Space, 0x20},
    {Qt::Key_PageUp, 0x21}, {Qt::Key_PageDown, 0x22}, {Qt::Key_End, 0x23}, {Qt::Key_Home, 0x24},
    {Qt::Key_Left, 0x25}, {Qt::Key_Up, 0x26}, {Qt::Key_Right, 0x27}, {Qt::Key_Down, 0x28},
    {Qt::Key_Select, 0x29}, {Qt::Key_Printer, 0x2A}, {Qt::Key_Execute, 0x2B},
    {Qt::Key_Print, 0x2C}, {Qt::Key_SysReq, 0x2C},
    {Qt::Key_Insert, 0x2D}, {Qt::Key_Delete, 0x2E}, {Qt::Key_Help, 0x2F},
    {Qt::Key_ParenRight, 0x30}, {Qt::Key_Exclam, 0x31}, {Qt::Key_At, 0x32},
    {Qt::Key_NumberSign, 0x33}, {Qt::Key_Dollar, 0x34}, {Qt::Key_Percent, 0x35},
    {Qt::Key_AsciiCircum, 0x36}, {Qt::Key_Ampersand, 0x37}, {Qt::Key_Asterisk, 0x38},
    {Qt::Key_ParenLeft, 0x39},
    {Qt::Key_Meta, 0x5B}, {Qt::Key_Super_L, 0x5B}, {Qt::Key_Super_R, 0x5C},
    {Qt::Key_Menu, 0x5D}, {Qt::Key_Sleep, 0x5F},
    {Qt::Key_NumLock, 0x90}, {Qt::Key_ScrollLock, 0x91},
    {Qt::Key_Semicolon, 0xBA}, {Qt::Key_Colon, 0xBA},
    {Qt::Key_Equal, 0xBB}, {Qt::Key_Plus, 0xBB},
    {Qt::Key_Comma, 0xBC}, {Qt::Key_Less, 0xBC},
    {Qt::Key_Minus, 0xBD}, {Qt::Key_Underscore, 0xBD},
    {Qt::Key_Period, 0xBE}, {Qt::Key_Greater, 0xBE},
    {Qt::Key_Slash, 0xBF}, {Qt::Key_Question, 0xBF},
    {Qt::Key_QuoteLeft, 0xC0}, {Qt::Key_AsciiTilde, 0xC0},
    {Qt::Key_BracketLeft, 0xDB}, {Qt::Key_BraceLeft, 0xDB},
    {Qt::Key_Backslash, 0xDC}, {Qt::Key_Bar, 0xDC},
    {Qt::Key_BracketRight, 0xDD}, {Qt::Key_BraceRight, 0xDD},
    {Qt::Key_Apostrophe, 0xDE}, {Qt::Key_QuoteDbl, 0xDE},
};

// clang-format on

// The set-1 position (low byte) of a key that the native scan code shows to be on the keypad,
// or 0 when it is not a keypad key or the platform gives no native code.
int KeypadPosition(NativeCodes codes, quint32 nativeScanCode) {
    switch (codes) {
    case NativeCodes::XkbKeycode: {
        if (nativeScanCode < 8)
            return 0;
        const quint32 evdev = nativeScanCode - 8;
        if (evdev == 55 || (evdev >= 71 && evdev <= 83) || evdev == 96 || evdev == 98)
            return ScanCodeFromEvdev(evdev);
        return 0;
    }
    case NativeCodes::Windows: {
        // The navigation block shares the keypad's low bytes but has the extended bit (0x100);
        // keypad "/" and Enter are the extended ones of the keypad.
        const quint32 code = nativeScanCode & 0x1FF;
        if (code == 0x37 || (code >= 0x47 && code <= 0x53) || code == 0x135 || code == 0x11C)
            return static_cast<int>(code & 0xFF);
        return 0;
    }
    case NativeCodes::None:
        break;
    }
    return 0;
}

} // namespace

NativeCodes NativeCodesOf(QStringView platformName) {
    if (platformName == u"xcb" || platformName == u"wayland")
        return NativeCodes::XkbKeycode;
    if (platformName == u"windows")
        return NativeCodes::Windows;
    return NativeCodes::None;
}

int ScanCodeFromKey(int key, Qt::KeyboardModifiers modifiers) {
    if (modifiers & Qt::KeypadModifier) {
        if (const int code = Lookup(kKeypadScanCodes, key))
            return code;
    }
    return Lookup(kUsScanCodes, key);
}

int ScanCodeFromEvdev(quint32 evdev) {
    if (evdev >= 1 && evdev <= 88)
        return static_cast<int>(evdev);
    if (evdev > 0xFFFF)
        return 0;
    return Lookup(kEvdevExtended, static_cast<int>(evdev));
}

int ScanCode(NativeCodes codes, quint32 nativeScanCode, int key, Qt::KeyboardModifiers modifiers) {
    switch (codes) {
    case NativeCodes::XkbKeycode:
        if (nativeScanCode >= 8)
            return ScanCodeFromEvdev(nativeScanCode - 8);
        break;
    case NativeCodes::Windows:
        if (nativeScanCode != 0)
            return static_cast<int>(nativeScanCode & 0xFF);
        break;
    case NativeCodes::None:
        break;
    }
    return ScanCodeFromKey(key, modifiers);
}

int VirtualCode(NativeCodes codes, quint32 nativeScanCode, int key,
                Qt::KeyboardModifiers modifiers) {
    if (modifiers & Qt::KeypadModifier) {
        if (const int code = Lookup(kKeypadVirtualCodes, key))
            return code;
    } else if (const int position = KeypadPosition(codes, nativeScanCode)) {
        return Lookup(kKeypadPositionVirtualCodes, position);
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 0x70 + (key - Qt::Key_F1);
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return 0x41 + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return 0x30 + (key - Qt::Key_0);
    return Lookup(kVirtualCodes, key);
}

int VirtualCode(NativeCodes codes, quint32 nativeScanCode, quint32 nativeVirtualKey, int key,
                Qt::KeyboardModifiers modifiers) {
    const bool keypad = (modifiers & Qt::KeypadModifier) || KeypadPosition(codes, nativeScanCode);
    if (codes == NativeCodes::Windows && nativeVirtualKey != 0 && !keypad)
        return static_cast<int>(nativeVirtualKey & 0xFF);
    return VirtualCode(codes, nativeScanCode, key, modifiers);
}

} // namespace keyposition

namespace {
keyposition::NativeCodes CurrentNativeCodes() {
    return keyposition::NativeCodesOf(QGuiApplication::platformName());
}
} // namespace

int KeyScanCode(const QKeyEvent& event) {
    return keyposition::ScanCode(CurrentNativeCodes(), event.nativeScanCode(), event.key(),
                                 event.modifiers());
}

int KeyVirtualCode(const QKeyEvent& event) {
    return keyposition::VirtualCode(CurrentNativeCodes(), event.nativeScanCode(),
                                    event.nativeVirtualKey(), event.key(), event.modifiers());
}

KeyboardLayout KeyboardLayoutOfLocale(const QLocale& locale) {
    const bool azerty =
        locale.language() == QLocale::French &&
        (locale.territory() == QLocale::France || locale.territory() == QLocale::Monaco);
    return azerty ? KeyboardLayout::Fr : KeyboardLayout::Us;
}

KeyboardLayout KeyboardLayoutOfXkb(QStringView layouts) {
    const QStringView first = layouts.left(layouts.indexOf(u','));
    return first.trimmed() == u"fr" ? KeyboardLayout::Fr : KeyboardLayout::Us;
}

} // namespace velloran
