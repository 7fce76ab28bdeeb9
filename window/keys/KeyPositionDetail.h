// SPDX-License-Identifier: GPL-3.0-or-later
// The platform-independent core of KeyPosition: the same rules as KeyScanCode and
// KeyVirtualCode, with the platform's kind of native scan code passed in, so that every path
// (X11/Wayland, Windows, none) can be tested on any platform.
#pragma once

#include <QStringView>
#include <QtGlobal>
#include <qnamespace.h>

namespace velloran::keyposition {

// What QKeyEvent::nativeScanCode() holds on a platform.
enum class NativeCodes {
    None,       // nothing usable (offscreen, minimal, unknown platforms)
    XkbKeycode, // X11 ("xcb") and Wayland ("wayland"): the X key code, evdev code + 8
    Windows,    // "windows": the set-1 scan code, 0x100 set for extended (E0) keys
};

NativeCodes NativeCodesOf(QStringView platformName);

// The set-1 scan code (low byte) of a key from the US-layout table, for events without a
// native scan code. Keypad keys are told apart by Qt::KeypadModifier. 0 when unknown.
int ScanCodeFromKey(int key, Qt::KeyboardModifiers modifiers);

// The set-1 scan code (low byte) of an evdev key code. 0 when unknown.
int ScanCodeFromEvdev(quint32 evdev);

int ScanCode(NativeCodes codes, quint32 nativeScanCode, int key, Qt::KeyboardModifiers modifiers);
int VirtualCode(NativeCodes codes, quint32 nativeScanCode, int key,
                Qt::KeyboardModifiers modifiers);
// The same with the platform's native virtual key (0: none). Under Windows that is the
// virtual-key code itself, which the layout gives (the "1" key is 0x31 on a French keyboard too,
// where it types "&"); only the keypad keeps the keypad's codes with Num Lock off.
int VirtualCode(NativeCodes codes, quint32 nativeScanCode, quint32 nativeVirtualKey, int key,
                Qt::KeyboardModifiers modifiers);

} // namespace velloran::keyposition
