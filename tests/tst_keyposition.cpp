// SPDX-License-Identifier: GPL-3.0-or-later
// Key positions (set-1 scan codes) and virtual-key codes, on every kind of native scan code.
//
// Each row names a physical key with its X key code (evdev + 8, as xcb and Wayland report it)
// and its Windows scan code (0x100 set for extended keys), so one table checks the X11 path,
// the Windows path and the table used where there is no native code.
#include "KeyPosition.h"
#include "KeyPositionDetail.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWindow>

using velloran::KeyScanCode;
using velloran::KeyVirtualCode;
using velloran::keyposition::NativeCodes;
using velloran::keyposition::NativeCodesOf;
using velloran::keyposition::ScanCode;
using velloran::keyposition::VirtualCode;

namespace {
constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kPad = Qt::KeypadModifier;

// Records the codes of every key press its window receives.
class KeyRecorder : public QObject {
public:
    QList<QPair<int, int>> codes; // scan code, virtual-key code

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            codes.append({KeyScanCode(*key), KeyVirtualCode(*key)});
        }
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

class TestKeyPosition : public QObject {
    Q_OBJECT

private slots:
    void platformNames_data();
    void platformNames();
    void scanCode_data();
    void scanCode();
    void scanCodeFollowsPositionNotLayout_data();
    void scanCodeFollowsPositionNotLayout();
    void scanCodeUnknownKeys();
    void virtualCode_data();
    void virtualCode();
    void keypadWithoutModifierKnownByPosition_data();
    void keypadWithoutModifierKnownByPosition();
    void windowsEventsAsMeasured_data();
    void windowsEventsAsMeasured();
    void eventsOnThisPlatform();
};

void TestKeyPosition::platformNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<NativeCodes>("codes");
    QTest::newRow("xcb") << "xcb" << NativeCodes::XkbKeycode;
    QTest::newRow("wayland") << "wayland" << NativeCodes::XkbKeycode;
    QTest::newRow("windows") << "windows" << NativeCodes::Windows;
    QTest::newRow("offscreen") << "offscreen" << NativeCodes::None;
    QTest::newRow("minimal") << "minimal" << NativeCodes::None;
    QTest::newRow("cocoa") << "cocoa" << NativeCodes::None;
    QTest::newRow("empty") << "" << NativeCodes::None;
    QTest::newRow("case matters") << "XCB" << NativeCodes::None;
}

void TestKeyPosition::platformNames() {
    QFETCH(QString, name);
    QFETCH(NativeCodes, codes);
    QCOMPARE(NativeCodesOf(name), codes);
}

void TestKeyPosition::scanCode_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<uint>("xkb");
    QTest::addColumn<uint>("windows");
    QTest::addColumn<int>("expected");

    // The keys of the function shortcuts, at both ends of each row, shifted or not.
    QTest::newRow("1") << int(Qt::Key_1) << kNone << 10u << 0x02u << 2;
    QTest::newRow("shift 1") << int(Qt::Key_Exclam) << kNone << 10u << 0x02u << 2;
    QTest::newRow("2") << int(Qt::Key_2) << kNone << 11u << 0x03u << 3;
    QTest::newRow("0") << int(Qt::Key_0) << kNone << 19u << 0x0Bu << 11;
    QTest::newRow("shift 0") << int(Qt::Key_ParenRight) << kNone << 19u << 0x0Bu << 11;
    QTest::newRow("Q") << int(Qt::Key_Q) << kNone << 24u << 0x10u << 16;
    QTest::newRow("P") << int(Qt::Key_P) << kNone << 33u << 0x19u << 25;
    QTest::newRow("A") << int(Qt::Key_A) << kNone << 38u << 0x1Eu << 30;
    QTest::newRow("L") << int(Qt::Key_L) << kNone << 46u << 0x26u << 38;
    QTest::newRow(";") << int(Qt::Key_Semicolon) << kNone << 47u << 0x27u << 39;
    QTest::newRow("shift ;") << int(Qt::Key_Colon) << kNone << 47u << 0x27u << 39;
    QTest::newRow("`") << int(Qt::Key_QuoteLeft) << kNone << 49u << 0x29u << 41;
    QTest::newRow("shift `") << int(Qt::Key_AsciiTilde) << kNone << 49u << 0x29u << 41;
    QTest::newRow("Z") << int(Qt::Key_Z) << kNone << 52u << 0x2Cu << 44;
    // Neighbours that name no function.
    QTest::newRow("-") << int(Qt::Key_Minus) << kNone << 20u << 0x0Cu << 12;
    QTest::newRow("[") << int(Qt::Key_BracketLeft) << kNone << 34u << 0x1Au << 26;
    QTest::newRow("'") << int(Qt::Key_Apostrophe) << kNone << 48u << 0x28u << 40;
    QTest::newRow("\\") << int(Qt::Key_Backslash) << kNone << 51u << 0x2Bu << 43;
    QTest::newRow("X") << int(Qt::Key_X) << kNone << 53u << 0x2Du << 45;
    QTest::newRow("/") << int(Qt::Key_Slash) << kNone << 61u << 0x35u << 0x35;
    QTest::newRow("Tab") << int(Qt::Key_Tab) << kNone << 23u << 0x0Fu << 15;
    QTest::newRow("Return") << int(Qt::Key_Return) << kNone << 36u << 0x1Cu << 0x1C;
    QTest::newRow("left Ctrl") << int(Qt::Key_Control) << kNone << 37u << 0x1Du << 0x1D;
    QTest::newRow("right Ctrl") << int(Qt::Key_Control) << kNone << 105u << 0x11Du << 0x1D;
    QTest::newRow("Space") << int(Qt::Key_Space) << kNone << 65u << 0x39u << 0x39;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << kNone << 9u << 0x01u << 1;
    QTest::newRow("F1") << int(Qt::Key_F1) << kNone << 67u << 0x3Bu << 0x3B;
    QTest::newRow("F12") << int(Qt::Key_F12) << kNone << 96u << 0x58u << 0x58;
    QTest::newRow("left Meta") << int(Qt::Key_Meta) << kNone << 133u << 0x15Bu << 0x5B;

    // Keypad, Num Lock on and off.
    QTest::newRow("keypad 7") << int(Qt::Key_7) << kPad << 79u << 0x47u << 0x47;
    QTest::newRow("keypad Home") << int(Qt::Key_Home) << kPad << 79u << 0x47u << 0x47;
    QTest::newRow("keypad 0") << int(Qt::Key_0) << kPad << 90u << 0x52u << 0x52;
    QTest::newRow("keypad Insert") << int(Qt::Key_Insert) << kPad << 90u << 0x52u << 0x52;
    QTest::newRow("keypad 5") << int(Qt::Key_5) << kPad << 84u << 0x4Cu << 0x4C;
    QTest::newRow("keypad Clear") << int(Qt::Key_Clear) << kPad << 84u << 0x4Cu << 0x4C;
    QTest::newRow("keypad .") << int(Qt::Key_Period) << kPad << 91u << 0x53u << 0x53;
    QTest::newRow("keypad Delete") << int(Qt::Key_Delete) << kPad << 91u << 0x53u << 0x53;
    QTest::newRow("keypad *") << int(Qt::Key_Asterisk) << kPad << 63u << 0x37u << 0x37;
    QTest::newRow("keypad -") << int(Qt::Key_Minus) << kPad << 82u << 0x4Au << 0x4A;
    QTest::newRow("keypad +") << int(Qt::Key_Plus) << kPad << 86u << 0x4Eu << 0x4E;
    QTest::newRow("keypad /") << int(Qt::Key_Slash) << kPad << 106u << 0x135u << 0x35;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << kPad << 104u << 0x11Cu << 0x1C;

    // The navigation block: extended keys, the low byte of their set-1 code.
    QTest::newRow("Home") << int(Qt::Key_Home) << kNone << 110u << 0x147u << 0x47;
    QTest::newRow("Up") << int(Qt::Key_Up) << kNone << 111u << 0x148u << 0x48;
    QTest::newRow("PageUp") << int(Qt::Key_PageUp) << kNone << 112u << 0x149u << 0x49;
    QTest::newRow("Left") << int(Qt::Key_Left) << kNone << 113u << 0x14Bu << 0x4B;
    QTest::newRow("Right") << int(Qt::Key_Right) << kNone << 114u << 0x14Du << 0x4D;
    QTest::newRow("End") << int(Qt::Key_End) << kNone << 115u << 0x14Fu << 0x4F;
    QTest::newRow("Down") << int(Qt::Key_Down) << kNone << 116u << 0x150u << 0x50;
    QTest::newRow("PageDown") << int(Qt::Key_PageDown) << kNone << 117u << 0x151u << 0x51;
    QTest::newRow("Insert") << int(Qt::Key_Insert) << kNone << 118u << 0x152u << 0x52;
    QTest::newRow("Delete") << int(Qt::Key_Delete) << kNone << 119u << 0x153u << 0x53;
}

// The same key gives the same code from an X key code, from a Windows scan code, and from
// the key alone (no native code, whatever the platform).
void TestKeyPosition::scanCode() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(uint, xkb);
    QFETCH(uint, windows);
    QFETCH(int, expected);

    QCOMPARE(ScanCode(NativeCodes::XkbKeycode, xkb, key, modifiers), expected);
    QCOMPARE(ScanCode(NativeCodes::Windows, windows, key, modifiers), expected);
    QCOMPARE(ScanCode(NativeCodes::None, 0, key, modifiers), expected);
    QCOMPARE(ScanCode(NativeCodes::XkbKeycode, 0, key, modifiers), expected);
    QCOMPARE(ScanCode(NativeCodes::Windows, 0, key, modifiers), expected);
    // A native code on a platform that has none is ignored.
    QCOMPARE(ScanCode(NativeCodes::None, xkb, key, modifiers), expected);
}

void TestKeyPosition::scanCodeFollowsPositionNotLayout_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<uint>("xkb");
    QTest::addColumn<uint>("windows");
    QTest::addColumn<int>("expected");
    // French AZERTY: the characters differ from the US keys at the same place.
    QTest::newRow("& on digit-row 1") << int(Qt::Key_Ampersand) << 10u << 0x02u << 2;
    QTest::newRow("é on digit-row 2") << int(Qt::Key_Eacute) << 11u << 0x03u << 3;
    QTest::newRow("A at Q") << int(Qt::Key_A) << 24u << 0x10u << 16;
    QTest::newRow("Q at A") << int(Qt::Key_Q) << 38u << 0x1Eu << 30;
    QTest::newRow("M at ;") << int(Qt::Key_M) << 47u << 0x27u << 39;
    QTest::newRow("² left of 1") << int(Qt::Key_twosuperior) << 49u << 0x29u << 41;
    QTest::newRow("W at Z") << int(Qt::Key_W) << 52u << 0x2Cu << 44;
    QTest::newRow("dead ^ at [") << int(Qt::Key_Dead_Circumflex) << 34u << 0x1Au << 26;
}

void TestKeyPosition::scanCodeFollowsPositionNotLayout() {
    QFETCH(int, key);
    QFETCH(uint, xkb);
    QFETCH(uint, windows);
    QFETCH(int, expected);
    QCOMPARE(ScanCode(NativeCodes::XkbKeycode, xkb, key, kNone), expected);
    QCOMPARE(ScanCode(NativeCodes::Windows, windows, key, kNone), expected);
}

void TestKeyPosition::scanCodeUnknownKeys() {
    // An X key code below 8 is no key; a key with no set-1 code of the main block, the keypad
    // or the navigation block gives 0. Mute is E0 20 under Windows, whose low byte would be the
    // "D" key: from an X key code it must not become one.
    QCOMPARE(ScanCode(NativeCodes::XkbKeycode, 8, Qt::Key_A, kNone), 0);
    QCOMPARE(ScanCode(NativeCodes::XkbKeycode, 121, Qt::Key_VolumeMute, kNone), 0);
    QCOMPARE(ScanCode(NativeCodes::XkbKeycode, 0xFFFFFFFFu, Qt::Key_A, kNone), 0);
    QCOMPARE(ScanCode(NativeCodes::None, 0, Qt::Key_VolumeMute, kNone), 0);
    QCOMPARE(ScanCode(NativeCodes::None, 0, Qt::Key_unknown, kNone), 0);
    QCOMPARE(ScanCode(NativeCodes::None, 0, 0, kNone), 0);
    QCOMPARE(ScanCode(NativeCodes::None, 0, Qt::Key_Eacute, kNone), 0);
    // Under Windows only the low byte counts.
    QCOMPARE(ScanCode(NativeCodes::Windows, 0xABCD1E, Qt::Key_A, kNone), 0x1E);
}

void TestKeyPosition::virtualCode_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<uint>("xkb");
    QTest::addColumn<uint>("windows");
    QTest::addColumn<int>("expected");

    // Keypad digits, Num Lock on.
    QTest::newRow("keypad 0") << int(Qt::Key_0) << kPad << 90u << 0x52u << 0x60;
    QTest::newRow("keypad 1") << int(Qt::Key_1) << kPad << 87u << 0x4Fu << 0x61;
    QTest::newRow("keypad 5") << int(Qt::Key_5) << kPad << 84u << 0x4Cu << 0x65;
    QTest::newRow("keypad 7") << int(Qt::Key_7) << kPad << 79u << 0x47u << 0x67;
    QTest::newRow("keypad 9") << int(Qt::Key_9) << kPad << 81u << 0x49u << 0x69;
    // The same keys with Num Lock off.
    QTest::newRow("keypad Insert") << int(Qt::Key_Insert) << kPad << 90u << 0x52u << 0x60;
    QTest::newRow("keypad End") << int(Qt::Key_End) << kPad << 87u << 0x4Fu << 0x61;
    QTest::newRow("keypad Down") << int(Qt::Key_Down) << kPad << 88u << 0x50u << 0x62;
    QTest::newRow("keypad PageDown") << int(Qt::Key_PageDown) << kPad << 89u << 0x51u << 0x63;
    QTest::newRow("keypad Left") << int(Qt::Key_Left) << kPad << 83u << 0x4Bu << 0x64;
    QTest::newRow("keypad Clear") << int(Qt::Key_Clear) << kPad << 84u << 0x4Cu << 0x65;
    QTest::newRow("keypad Right") << int(Qt::Key_Right) << kPad << 85u << 0x4Du << 0x66;
    QTest::newRow("keypad Home") << int(Qt::Key_Home) << kPad << 79u << 0x47u << 0x67;
    QTest::newRow("keypad Up") << int(Qt::Key_Up) << kPad << 80u << 0x48u << 0x68;
    QTest::newRow("keypad PageUp") << int(Qt::Key_PageUp) << kPad << 81u << 0x49u << 0x69;
    QTest::newRow("keypad Delete") << int(Qt::Key_Delete) << kPad << 91u << 0x53u << 0x6E;
    // Keypad operators.
    QTest::newRow("keypad *") << int(Qt::Key_Asterisk) << kPad << 63u << 0x37u << 0x6A;
    QTest::newRow("keypad +") << int(Qt::Key_Plus) << kPad << 86u << 0x4Eu << 0x6B;
    QTest::newRow("keypad -") << int(Qt::Key_Minus) << kPad << 82u << 0x4Au << 0x6D;
    QTest::newRow("keypad .") << int(Qt::Key_Period) << kPad << 91u << 0x53u << 0x6E;
    QTest::newRow("keypad , (decimal comma)") << int(Qt::Key_Comma) << kPad << 91u << 0x53u << 0x6E;
    QTest::newRow("keypad /") << int(Qt::Key_Slash) << kPad << 106u << 0x135u << 0x6F;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << kPad << 104u << 0x11Cu << 0x0D;

    // Their main-block twins never give a keypad code.
    QTest::newRow("7") << int(Qt::Key_7) << kNone << 16u << 0x08u << 0x37;
    QTest::newRow("Home") << int(Qt::Key_Home) << kNone << 110u << 0x147u << 0x24;
    QTest::newRow("Insert") << int(Qt::Key_Insert) << kNone << 118u << 0x152u << 0x2D;
    QTest::newRow("Delete") << int(Qt::Key_Delete) << kNone << 119u << 0x153u << 0x2E;
    QTest::newRow("Up") << int(Qt::Key_Up) << kNone << 111u << 0x148u << 0x26;
    QTest::newRow("Down") << int(Qt::Key_Down) << kNone << 116u << 0x150u << 0x28;
    QTest::newRow("Left") << int(Qt::Key_Left) << kNone << 113u << 0x14Bu << 0x25;
    QTest::newRow("Right") << int(Qt::Key_Right) << kNone << 114u << 0x14Du << 0x27;
    QTest::newRow("shift 8 *") << int(Qt::Key_Asterisk) << kNone << 17u << 0x09u << 0x38;
    QTest::newRow("shift = +") << int(Qt::Key_Plus) << kNone << 21u << 0x0Du << 0xBB;
    QTest::newRow("-") << int(Qt::Key_Minus) << kNone << 20u << 0x0Cu << 0xBD;
    QTest::newRow("/") << int(Qt::Key_Slash) << kNone << 61u << 0x35u << 0xBF;
    QTest::newRow(".") << int(Qt::Key_Period) << kNone << 60u << 0x34u << 0xBE;
    QTest::newRow("Return") << int(Qt::Key_Return) << kNone << 36u << 0x1Cu << 0x0D;

    // Function keys, letters, digits and the rest.
    QTest::newRow("F1") << int(Qt::Key_F1) << kNone << 67u << 0x3Bu << 0x70;
    QTest::newRow("F5") << int(Qt::Key_F5) << kNone << 71u << 0x3Fu << 0x74;
    QTest::newRow("F6") << int(Qt::Key_F6) << kNone << 72u << 0x40u << 0x75;
    QTest::newRow("F7") << int(Qt::Key_F7) << kNone << 73u << 0x41u << 0x76;
    QTest::newRow("shift F5") << int(Qt::Key_F5) << Qt::KeyboardModifiers(Qt::ShiftModifier) << 71u
                              << 0x3Fu << 0x74;
    QTest::newRow("F12") << int(Qt::Key_F12) << kNone << 96u << 0x58u << 0x7B;
    QTest::newRow("F24") << int(Qt::Key_F24) << kNone << 202u << 0x76u << 0x87;
    QTest::newRow("A") << int(Qt::Key_A) << kNone << 38u << 0x1Eu << 0x41;
    QTest::newRow("Z") << int(Qt::Key_Z) << kNone << 52u << 0x2Cu << 0x5A;
    QTest::newRow("0") << int(Qt::Key_0) << kNone << 19u << 0x0Bu << 0x30;
    QTest::newRow("9") << int(Qt::Key_9) << kNone << 18u << 0x0Au << 0x39;
    QTest::newRow("Tab") << int(Qt::Key_Tab) << kNone << 23u << 0x0Fu << 0x09;
    QTest::newRow("Backtab") << int(Qt::Key_Backtab) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                             << 23u << 0x0Fu << 0x09;
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << kNone << 22u << 0x0Eu << 0x08;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << kNone << 9u << 0x01u << 0x1B;
    QTest::newRow("Space") << int(Qt::Key_Space) << kNone << 65u << 0x39u << 0x20;
    QTest::newRow("`") << int(Qt::Key_QuoteLeft) << kNone << 49u << 0x29u << 0xC0;
    QTest::newRow("Mute") << int(Qt::Key_VolumeMute) << kNone << 121u << 0x120u << 0;
}

void TestKeyPosition::virtualCode() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(uint, xkb);
    QFETCH(uint, windows);
    QFETCH(int, expected);

    QCOMPARE(VirtualCode(NativeCodes::XkbKeycode, xkb, key, modifiers), expected);
    QCOMPARE(VirtualCode(NativeCodes::Windows, windows, key, modifiers), expected);
    QCOMPARE(VirtualCode(NativeCodes::None, 0, key, modifiers), expected);
}

void TestKeyPosition::keypadWithoutModifierKnownByPosition_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<uint>("xkb");
    QTest::addColumn<uint>("windows");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("withoutNativeCode"); // the main-block reading of the key alone
    QTest::newRow("7") << int(Qt::Key_7) << 79u << 0x47u << 0x67 << 0x37;
    QTest::newRow("Home") << int(Qt::Key_Home) << 79u << 0x47u << 0x67 << 0x24;
    QTest::newRow("5") << int(Qt::Key_5) << 84u << 0x4Cu << 0x65 << 0x35;
    QTest::newRow("Clear") << int(Qt::Key_Clear) << 84u << 0x4Cu << 0x65 << 0x0C;
    QTest::newRow("Insert") << int(Qt::Key_Insert) << 90u << 0x52u << 0x60 << 0x2D;
    QTest::newRow("Delete") << int(Qt::Key_Delete) << 91u << 0x53u << 0x6E << 0x2E;
    QTest::newRow("*") << int(Qt::Key_Asterisk) << 63u << 0x37u << 0x6A << 0x38;
    QTest::newRow("-") << int(Qt::Key_Minus) << 82u << 0x4Au << 0x6D << 0xBD;
    QTest::newRow("+") << int(Qt::Key_Plus) << 86u << 0x4Eu << 0x6B << 0xBB;
    QTest::newRow("/") << int(Qt::Key_Slash) << 106u << 0x135u << 0x6F << 0xBF;
    QTest::newRow("Enter") << int(Qt::Key_Enter) << 104u << 0x11Cu << 0x0D << 0x0D;
}

// Should a platform deliver a keypad key without Qt::KeypadModifier, its native scan code
// still places it on the keypad.
void TestKeyPosition::keypadWithoutModifierKnownByPosition() {
    QFETCH(int, key);
    QFETCH(uint, xkb);
    QFETCH(uint, windows);
    QFETCH(int, expected);
    QFETCH(int, withoutNativeCode);
    QCOMPARE(VirtualCode(NativeCodes::XkbKeycode, xkb, key, kNone), expected);
    QCOMPARE(VirtualCode(NativeCodes::Windows, windows, key, kNone), expected);
    QCOMPARE(VirtualCode(NativeCodes::None, xkb, key, kNone), withoutNativeCode);
}

void TestKeyPosition::windowsEventsAsMeasured_data() {
    // What Qt 6.4.2's windows platform put into its key events for real key presses (xdotool
    // by X key code, Wine 8, US and French X layouts): the Qt key, the modifiers, the native
    // scan code (0x100: extended) and the native virtual key. expected: the key's position and
    // the virtual-key code that the shortcuts go by.
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<uint>("nativeScanCode");
    QTest::addColumn<uint>("nativeVirtualKey");
    QTest::addColumn<int>("scan");
    QTest::addColumn<int>("virtualKey");
    const auto ctrl = Qt::KeyboardModifiers(Qt::ControlModifier);
    const auto alt = Qt::KeyboardModifiers(Qt::AltModifier);
    // The function-box keys: the position, whatever the layout.
    QTest::newRow("US ` (F0)") << 0x60 << kNone << 0x29u << 0xC0u << 0x29 << 0xC0;
    QTest::newRow("US 1 (F1)") << int(Qt::Key_1) << kNone << 0x02u << 0x31u << 2 << 0x31;
    QTest::newRow("US Q (F11)") << int(Qt::Key_Q) << kNone << 0x10u << 0x51u << 16 << 0x51;
    QTest::newRow("US A (F21)") << int(Qt::Key_A) << kNone << 0x1Eu << 0x41u << 30 << 0x41;
    QTest::newRow("US Z (F31)") << int(Qt::Key_Z) << kNone << 0x2Cu << 0x5Au << 44 << 0x5A;
    QTest::newRow("FR & (F1)") << int(Qt::Key_Ampersand) << kNone << 0x02u << 0x31u << 2 << 0x31;
    QTest::newRow("FR A (F11)") << int(Qt::Key_A) << kNone << 0x10u << 0x41u << 16 << 0x41;
    QTest::newRow("FR Q (F21)") << int(Qt::Key_Q) << kNone << 0x1Eu << 0x51u << 30 << 0x51;
    QTest::newRow("FR W (F31)") << int(Qt::Key_W) << kNone << 0x2Cu << 0x57u << 44 << 0x57;
    // The protocol keys.
    QTest::newRow("F5") << int(Qt::Key_F5) << kNone << 0x3Fu << 0x74u << 0x3F << 0x74;
    QTest::newRow("F6") << int(Qt::Key_F6) << kNone << 0x40u << 0x75u << 0x40 << 0x75;
    QTest::newRow("F7") << int(Qt::Key_F7) << kNone << 0x41u << 0x76u << 0x41 << 0x76;
    // The keypad with Num Lock on ...
    QTest::newRow("pad 7") << int(Qt::Key_7) << kPad << 0x47u << 0x67u << 0x47 << 0x67;
    QTest::newRow("pad 0") << int(Qt::Key_0) << kPad << 0x52u << 0x60u << 0x52 << 0x60;
    QTest::newRow("pad .") << int(Qt::Key_Period) << kPad << 0x53u << 0x6Eu << 0x53 << 0x6E;
    QTest::newRow("pad *") << int(Qt::Key_Asterisk) << kPad << 0x37u << 0x6Au << 0x37 << 0x6A;
    QTest::newRow("pad +") << int(Qt::Key_Plus) << kPad << 0x4Eu << 0x6Bu << 0x4E << 0x6B;
    QTest::newRow("pad -") << int(Qt::Key_Minus) << kPad << 0x4Au << 0x6Du << 0x4A << 0x6D;
    QTest::newRow("pad / (E0 35)") << int(Qt::Key_Slash) << kPad << 0x135u << 0x6Fu << 0x35 << 0x6F;
    QTest::newRow("pad Enter (E0 1C)")
        << int(Qt::Key_Enter) << kPad << 0x11Cu << 0x0Du << 0x1C << 0x0D;
    QTest::newRow("Num Lock (E0 45)")
        << int(Qt::Key_NumLock) << kPad << 0x145u << 0x90u << 0x45 << 0x90;
    // ... and off: navigation keys with the keypad modifier, still the keypad's digits here.
    QTest::newRow("pad 7 as Home") << int(Qt::Key_Home) << kPad << 0x47u << 0x24u << 0x47 << 0x67;
    QTest::newRow("pad 5 as Clear") << int(Qt::Key_Clear) << kPad << 0x4Cu << 0x0Cu << 0x4C << 0x65;
    QTest::newRow("pad 0 as Insert")
        << int(Qt::Key_Insert) << kPad << 0x52u << 0x2Du << 0x52 << 0x60;
    QTest::newRow("pad . as Delete")
        << int(Qt::Key_Delete) << kPad << 0x53u << 0x2Eu << 0x53 << 0x6E;
    // The extended keys of the navigation block: no keypad modifier, and not the keypad.
    QTest::newRow("Home (E0 47)") << int(Qt::Key_Home) << kNone << 0x147u << 0x24u << 0x47 << 0x24;
    QTest::newRow("Up (E0 48)") << int(Qt::Key_Up) << kNone << 0x148u << 0x26u << 0x48 << 0x26;
    QTest::newRow("Insert (E0 52)")
        << int(Qt::Key_Insert) << kNone << 0x152u << 0x2Du << 0x52 << 0x2D;
    QTest::newRow("Delete (E0 53)")
        << int(Qt::Key_Delete) << kNone << 0x153u << 0x2Eu << 0x53 << 0x2E;
    QTest::newRow("right Ctrl (E0 1D)")
        << int(Qt::Key_Control) << ctrl << 0x11Du << 0x11u << 0x1D << 0x11;
    QTest::newRow("right Alt (E0 38)")
        << int(Qt::Key_Alt) << alt << 0x138u << 0x12u << 0x38 << 0x12;
}

void TestKeyPosition::windowsEventsAsMeasured() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(uint, nativeScanCode);
    QFETCH(uint, nativeVirtualKey);
    QFETCH(int, scan);
    QFETCH(int, virtualKey);
    QCOMPARE(ScanCode(NativeCodes::Windows, nativeScanCode, key, modifiers), scan);
    QCOMPARE(VirtualCode(NativeCodes::Windows, nativeScanCode, nativeVirtualKey, key, modifiers),
             virtualKey);
    // Where the key is no keypad key with Num Lock off, that is Windows' own virtual key.
    if (!(modifiers & Qt::KeypadModifier) || nativeVirtualKey >= 0x60)
        QCOMPARE(uint(virtualKey), nativeVirtualKey);
    // Without the native virtual key the Qt key gives the same, but for the symbols of another
    // layout ("&" is the US "7": 0x37).
    if (key != Qt::Key_Ampersand)
        QCOMPARE(VirtualCode(NativeCodes::Windows, nativeScanCode, key, modifiers), virtualKey);
}

// The public functions on real events of the running platform: offscreen has no native scan
// codes, so a native code carried by the event is ignored and the Qt key decides.
void TestKeyPosition::eventsOnThisPlatform() {
    if (QGuiApplication::platformName() != u"offscreen")
        QSKIP("expects the offscreen platform (QT_QPA_PLATFORM=offscreen)");

    const QKeyEvent two(QEvent::KeyPress, Qt::Key_2, kNone, 0, 0, 0, QStringLiteral("2"));
    QCOMPARE(KeyScanCode(two), 3);
    QCOMPARE(KeyVirtualCode(two), 0x32);
    const QKeyEvent padHome(QEvent::KeyPress, Qt::Key_Home, kPad, 79, 0, 0);
    QCOMPARE(KeyScanCode(padHome), 0x47);
    QCOMPARE(KeyVirtualCode(padHome), velloran::VirtualKey::Numpad1 + 6);
    const QKeyEvent frenchA(QEvent::KeyPress, Qt::Key_A, kNone, 24, 0, 0, QStringLiteral("a"));
    QCOMPARE(KeyScanCode(frenchA), 30); // not 16: the native code means nothing here

    // Through the window stage, as QTest delivers keys to the program's window.
    QWindow window;
    KeyRecorder recorder;
    window.installEventFilter(&recorder);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::keyClick(&window, Qt::Key_7, Qt::KeypadModifier);
    QTest::keyClick(&window, Qt::Key_Plus, Qt::KeypadModifier);
    QTest::keyClick(&window, Qt::Key_Z);
    QTest::keyClick(&window, Qt::Key_F6, Qt::ShiftModifier);
    const QList<QPair<int, int>> expected = {{0x47, 0x67},
                                             {0x4E, velloran::VirtualKey::Add},
                                             {44, 0x5A},
                                             {0x2A, 0x10}, // QTest presses Shift first
                                             {0x40, velloran::VirtualKey::F6}};
    QCOMPARE(recorder.codes, expected);
}

QTEST_MAIN(TestKeyPosition)
#include "tst_keyposition.moc"
