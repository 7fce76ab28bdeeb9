// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard shortcuts of the window's key preview: the numeric keypad, F5 to F7 and the
// function keys by their position, against the simulated unit over loopback UDP. Keys go in
// through the window (QTest) or, for a chosen native scan code, as built key events.
#include "FormFixture.h"

#include <QApplication>
#include <QTest>

using namespace velloran;
using namespace velloran::test;

Q_DECLARE_METATYPE(velloran::test::Protocol)

namespace {
constexpr std::uint16_t Loco = 0xC003; // DCC 3
} // namespace

class TestMainFormKeys : public QObject {
    Q_OBJECT
private slots:
    void nothingBeforeAddress_data();
    void nothingBeforeAddress();
    void notInAddressOrSpeedField_data();
    void notInAddressOrSpeedField();
    void keypadDigit();
    void protocolKeys_data();
    void protocolKeys();
    void keypadDriving_data();
    void keypadDriving();
    void functionKeys_data();
    void functionKeys();
    void noFunctionWithoutLocomotive();
    void heldKeyActsOncePerPress_data();
    void heldKeyActsOncePerPress();
    void heldKeypadPlusSteps_data();
    void heldKeypadPlusSteps();
    void heldDigitTypesInAddressField();
};

namespace {
void addKeyRows() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("keypad 7") << int(Qt::Key_7) << int(Qt::KeypadModifier);
    QTest::newRow("keypad 7, Num Lock off") << int(Qt::Key_Home) << int(Qt::KeypadModifier);
    QTest::newRow("F6") << int(Qt::Key_F6) << 0;
    QTest::newRow("F7") << int(Qt::Key_F7) << 0;
    QTest::newRow("keypad +") << int(Qt::Key_Plus) << int(Qt::KeypadModifier);
    QTest::newRow("keypad *") << int(Qt::Key_Asterisk) << int(Qt::KeypadModifier);
    QTest::newRow("digit row 1") << int(Qt::Key_1) << 0;
}

// What a shortcut could have changed.
QStringList stateOf(const TMainForm& w) {
    QStringList s{QString::number(w.rgProtocol->ItemIndex()),
                  w.edAddr->text(),
                  QString::number(w.AddrValid()),
                  QString::number(w.tbSpeed->Position()),
                  w.EdCS2IP->text(),
                  w.edSpeed->text()};
    for (const TCheckBox* box : w.cbFxx)
        s << QString::number(box->isChecked());
    return s;
}
} // namespace

void TestMainFormKeys::nothingBeforeAddress_data() {
    addKeyRows();
}

void TestMainFormKeys::nothingBeforeAddress() {
    // Before any address, and again once "Auto" is checked again after one was found.
    QFETCH(int, key);
    QFETCH(int, modifiers);
    FormFixture f;
    TMainForm& w = f.form;
    const QStringList initial = stateOf(w);
    f.key(key, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(stateOf(w), initial);
    QCOMPARE(QApplication::focusWidget(), nullptr);

    QVERIFY(f.selectLoco(Dcc, 3));
    f.click(w.cbCS2IP);
    f.click(w.cbCS2IP);
    QVERIFY(!w.CS2_IP_Got());
    const QStringList locked = stateOf(w);
    f.key(key, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(stateOf(w), locked);
    QCOMPARE(QApplication::focusWidget(), w.cbCS2IP);
    QCOMPARE(f.takeReceived(), QStringList());
    QVERIFY(f.boxes.empty());
}

void TestMainFormKeys::notInAddressOrSpeedField_data() {
    addKeyRows();
}

void TestMainFormKeys::notInAddressOrSpeedField() {
    // With the focus in the unit's address field or the speed field no shortcut acts; the
    // speed field also refuses the characters.
    QFETCH(int, key);
    QFETCH(int, modifiers);
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(f.selectLoco(Dcc, 3));
    f.sim.driveSpeed(Loco, 500);
    QVERIFY(f.settle());

    f.click(w.edSpeed);
    QCOMPARE(QApplication::focusWidget(), w.edSpeed);
    QStringList before = stateOf(w);
    f.key(key, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(stateOf(w), before);
    QCOMPARE(QApplication::focusWidget(), w.edSpeed);

    f.click(w.cbCS2IP); // leaves the speed field (speed 500 sent again), focus on STOP
    f.click(w.cbCS2IP); // "Auto" cleared
    QVERIFY(!w.cbCS2IP->isChecked());
    f.click(w.EdCS2IP);
    QCOMPARE(QApplication::focusWidget(), w.EdCS2IP);
    w.EdCS2IP->setText(QStringLiteral("127.0.0.1"));
    before = stateOf(w);
    f.key(key, Qt::KeyboardModifiers(modifiers));
    QStringList after = stateOf(w);
    before.removeAt(4); // the field takes the character itself
    after.removeAt(4);
    QCOMPARE(after, before);
    QCOMPARE(QApplication::focusWidget(), w.EdCS2IP);
    QCOMPARE(f.takeReceived(), QStringList{speedSet(Loco, 500)});
}

void TestMainFormKeys::keypadDigit() {
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(f.selectLoco(Dcc, 3));
    QCOMPARE(QApplication::focusWidget(), w.buStop);

    // The field gets the focus and the digit, the locomotive is deselected.
    f.key(Qt::Key_7, Qt::KeypadModifier);
    QCOMPARE(QApplication::focusWidget(), w.edAddr);
    QCOMPARE(w.edAddr->text(), QStringLiteral("7"));
    QCOMPARE(w.edAddr->cursorPosition(), 1);
    QVERIFY(!w.edAddr->hasSelectedText());
    QVERIFY(!w.AddrValid());
    QVERIFY(!w.buForward->isEnabled());

    // In the field the next keypad digits are the field's own, appended once each.
    f.key(Qt::Key_8, Qt::KeypadModifier);
    f.key(Qt::Key_9, Qt::KeypadModifier);
    QCOMPARE(w.edAddr->text(), QStringLiteral("789"));
    QCOMPARE(f.takeReceived(), QStringList());
    f.key(Qt::Key_Tab);
    QCOMPARE(f.takeReceived(), acceptQueries(0xC000 + 789, 28));

    // With Num Lock off keypad 4 arrives as Left: the same shortcut.
    f.key(Qt::Key_Left, Qt::KeypadModifier);
    QCOMPARE(QApplication::focusWidget(), w.edAddr);
    QCOMPARE(w.edAddr->text(), QStringLiteral("4"));
}

void TestMainFormKeys::protocolKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("index");
    QTest::newRow("F5: MM2") << int(Qt::Key_F5) << 0;
    QTest::newRow("F6: DCC, selected already") << int(Qt::Key_F6) << 1;
    QTest::newRow("F7: mfx") << int(Qt::Key_F7) << 2;
}

void TestMainFormKeys::protocolKeys() {
    QFETCH(int, key);
    QFETCH(int, index);
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(f.selectLoco(Dcc, 3));
    f.key(key, Qt::ShiftModifier); // modifiers are not looked at
    QCOMPARE(w.rgProtocol->ItemIndex(), index);
    QVERIFY(w.rgProtocol->Item(index)->isChecked());
    if (index == Dcc) {
        QVERIFY(w.AddrValid());
        QCOMPARE(w.Addr(), Loco);
        QCOMPARE(w.edAddr->text(), QStringLiteral("3"));
        QCOMPARE(QApplication::focusWidget(), w.buStop);
    } else {
        QVERIFY(!w.AddrValid());
        QCOMPARE(w.Addr(), 0);
        QCOMPARE(w.edAddr->text(), QString());
        QCOMPARE(QApplication::focusWidget(), w.edAddr);
    }
    QCOMPARE(f.takeReceived(), QStringList());
}

void TestMainFormKeys::keypadDriving_data() {
    // Keys of the keypad. The unit last reported speed 1000 - from; it does not answer what
    // the keys send.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("sent");
    QTest::newRow("+ from 500") << int(Qt::Key_Plus) << 500 << 490
                                << QStringList{speedSet(Loco, 510)};
    QTest::newRow("+ from 11") << int(Qt::Key_Plus) << 11 << 1 << QStringList{speedSet(Loco, 999)};
    QTest::newRow("+ from 10") << int(Qt::Key_Plus) << 10 << 0 << QStringList{speedSet(Loco, 1000)};
    QTest::newRow("+ from 5") << int(Qt::Key_Plus) << 5 << 0 << QStringList{speedSet(Loco, 1000)};
    QTest::newRow("+ at the top") << int(Qt::Key_Plus) << 0 << 0 << QStringList();
    QTest::newRow("- from 500") << int(Qt::Key_Minus) << 500 << 510
                                << QStringList{speedSet(Loco, 490)};
    QTest::newRow("- from 989") << int(Qt::Key_Minus) << 989 << 999
                                << QStringList{speedSet(Loco, 1)};
    QTest::newRow("- from 990") << int(Qt::Key_Minus) << 990 << 1000
                                << QStringList{speedSet(Loco, 0)};
    QTest::newRow("- from 995") << int(Qt::Key_Minus) << 995 << 1000
                                << QStringList{speedSet(Loco, 0)};
    QTest::newRow("- at the bottom") << int(Qt::Key_Minus) << 1000 << 1000 << QStringList();
    QTest::newRow("0: reverse") << int(Qt::Key_0) << 300 << 1000
                                << QStringList{speedSet(Loco, 0), directionSet(Loco, 3)};
    QTest::newRow("0, Num Lock off")
        << int(Qt::Key_Insert) << 1000 << 1000 << QStringList{directionSet(Loco, 3)};
    QTest::newRow("*: forward") << int(Qt::Key_Asterisk) << 1000 << 1000
                                << QStringList{directionSet(Loco, 1)};
    QTest::newRow("/: backward") << int(Qt::Key_Slash) << 300 << 1000
                                 << QStringList{speedSet(Loco, 0), directionSet(Loco, 2)};
}

void TestMainFormKeys::keypadDriving() {
    QFETCH(int, key);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QStringList, sent);
    FormFixture f;
    QVERIFY(f.selectLoco(Dcc, 3));
    f.sim.setAnswering(false);
    f.sim.driveSpeed(Loco, 1000 - from);
    QVERIFY(f.settle());
    QCOMPARE(f.form.tbSpeed->Position(), from);
    QCOMPARE(f.form.tbSpeedOldPosition(), from);

    f.key(key, Qt::KeypadModifier);
    QCOMPARE(f.form.tbSpeed->Position(), to);
    QCOMPARE(f.takeReceived(), sent);
    QCOMPARE(QApplication::focusWidget(), f.form.buStop);
}

void TestMainFormKeys::functionKeys_data() {
    // The key by its PC set-1 scan code, with the key a US layout gives there.
    QTest::addColumn<Protocol>("protocol");
    QTest::addColumn<int>("scanCode");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("function"); // -1: no function or the box is off
    QTest::newRow("left of 1: F0") << Dcc << 41 << int(Qt::Key_QuoteLeft) << "`" << 0 << 0;
    QTest::newRow("1: F1") << Dcc << 2 << int(Qt::Key_1) << "1" << 0 << 1;
    QTest::newRow("0: F10") << Dcc << 11 << int(Qt::Key_0) << "0" << 0 << 10;
    QTest::newRow("Q: F11") << Dcc << 16 << int(Qt::Key_Q) << "q" << 0 << 11;
    QTest::newRow("P: F20") << Dcc << 25 << int(Qt::Key_P) << "p" << 0 << 20;
    QTest::newRow("A: F21") << Dcc << 30 << int(Qt::Key_A) << "a" << 0 << 21;
    QTest::newRow("K: F28") << Dcc << 37 << int(Qt::Key_K) << "k" << 0 << 28;
    QTest::newRow("L: F29, off for DCC") << Dcc << 38 << int(Qt::Key_L) << "l" << 0 << -1;
    QTest::newRow("L: F29, mfx") << Mfx << 38 << int(Qt::Key_L) << "l" << 0 << -1;
    QTest::newRow("Z: F31, off for DCC") << Dcc << 44 << int(Qt::Key_Z) << "z" << 0 << -1;
    QTest::newRow("shift 1: F1") << Dcc << 2 << int(Qt::Key_Exclam) << "!" << int(Qt::ShiftModifier)
                                 << 1;
    QTest::newRow("ctrl Q: F11") << Dcc << 16 << int(Qt::Key_Q) << "\x11"
                                 << int(Qt::ControlModifier) << 11;
    QTest::newRow("minus: none") << Dcc << 12 << int(Qt::Key_Minus) << "-" << 0 << -1;
    QTest::newRow("[: none") << Dcc << 26 << int(Qt::Key_BracketLeft) << "[" << 0 << -1;
    QTest::newRow("X: none") << Dcc << 45 << int(Qt::Key_X) << "x" << 0 << -1;
    QTest::newRow("MM2 2: F2") << Mm2 << 3 << int(Qt::Key_2) << "2" << 0 << 2;
    QTest::newRow("MM2 6: F6 off") << Mm2 << 7 << int(Qt::Key_6) << "6" << 0 << -1;
    QTest::newRow("mfx R: F14") << Mfx << 19 << int(Qt::Key_R) << "r" << 0 << 14;
    QTest::newRow("mfx T: F15") << Mfx << 20 << int(Qt::Key_T) << "t" << 0 << 15;
    QTest::newRow("mfx Y: F16 off") << Mfx << 21 << int(Qt::Key_Y) << "y" << 0 << -1;
}

void TestMainFormKeys::functionKeys() {
    // Each press toggles the box and sends the new state twice; the unit's answers then find
    // the box in that state.
    QFETCH(Protocol, protocol);
    QFETCH(int, scanCode);
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(int, modifiers);
    QFETCH(int, function);
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(f.selectLoco(protocol, 7));
    const std::uint16_t uid = uidOf(protocol, 7);
    const QStringList before = stateOf(w);

    f.keyAt(scanCode, key, text, Qt::KeyboardModifiers(modifiers));
    if (function < 0) {
        QCOMPARE(f.takeReceived(), QStringList());
        QCOMPARE(stateOf(w), before);
        return;
    }
    TCheckBox* box = w.cbFxx[static_cast<std::size_t>(function)];
    QVERIFY(box->isChecked());
    QCOMPARE(f.takeReceived(), QStringList(2, functionSet(uid, function, true)));
    f.keyAt(scanCode, key, text, Qt::KeyboardModifiers(modifiers));
    QVERIFY(!box->isChecked());
    QCOMPARE(f.takeReceived(), QStringList(2, functionSet(uid, function, false)));
    QCOMPARE(stateOf(w), before);
    QCOMPARE(QApplication::focusWidget(), w.buStop);
}

void TestMainFormKeys::noFunctionWithoutLocomotive() {
    // The address is known but no locomotive is selected: a function key is only a character
    // for the focused address field.
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(f.selectLoco(Dcc, 3));
    f.click(w.rgProtocol->Item(0)); // MM2: deselected, focus in the address field
    QVERIFY(!w.AddrValid());
    f.click(w.buStop); // dropped: the empty field takes the focus back
    QCOMPARE(QApplication::focusWidget(), w.edAddr);
    f.keyAt(2, Qt::Key_1, QStringLiteral("1"));
    QCOMPARE(w.edAddr->text(), QStringLiteral("1")); // typed into the field, not a function
    QVERIFY(!w.cbFxx[1]->isChecked());
    QCOMPARE(f.takeReceived(), QStringList());
}

void TestMainFormKeys::heldKeyActsOncePerPress_data() {
    // The key, held down: its press, five repeats of the keyboard (each a release and a press
    // marked as repeats, as X gives them), its release. DCC 3 is selected, the bar at 1000.
    QTest::addColumn<int>("scanCode");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QStringList>("sent");
    QTest::newRow("1: F1") << 2 << int(Qt::Key_1) << "1" << 0
                           << QStringList(2, functionSet(Loco, 1, true));
    QTest::newRow("keypad 0") << 82 << int(Qt::Key_0) << "0" << int(Qt::KeypadModifier)
                              << QStringList{directionSet(Loco, 3)};
    QTest::newRow("keypad *") << 55 << int(Qt::Key_Asterisk) << "*" << int(Qt::KeypadModifier)
                              << QStringList{directionSet(Loco, 1)};
    QTest::newRow("keypad /") << 53 << int(Qt::Key_Slash) << "/" << int(Qt::KeypadModifier)
                              << QStringList{directionSet(Loco, 2)};
}

void TestMainFormKeys::heldKeyActsOncePerPress() {
    QFETCH(int, scanCode);
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(int, modifiers);
    QFETCH(QStringList, sent);
    FormFixture f;
    QVERIFY(f.selectLoco(Dcc, 3));
    const auto mods = Qt::KeyboardModifiers(modifiers);
    f.keyEventAt(QEvent::KeyPress, scanCode, key, text, false, mods);
    for (int i = 0; i < 5; ++i)
        for (QEvent::Type type : {QEvent::KeyRelease, QEvent::KeyPress})
            f.keyEventAt(type, scanCode, key, text, true, mods);
    f.keyEventAt(QEvent::KeyRelease, scanCode, key, text, false, mods);
    QCOMPARE(f.takeReceived(), sent);
}

void TestMainFormKeys::heldKeypadPlusSteps_data() {
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QStringList>("sent");
    // The repeats handled as they come: a step each.
    QTest::newRow("at the keyboard's pace") << false
                                            << QStringList{speedSet(Loco, 10), speedSet(Loco, 20),
                                                           speedSet(Loco, 30), speedSet(Loco, 40)};
    // The repeats and the release queued while the first step was being sent (the window's
    // thread held up), so handled inside its pump: nothing acts after the release.
    QTest::newRow("queued while the window was busy") << true << QStringList{speedSet(Loco, 10)};
}

void TestMainFormKeys::heldKeypadPlusSteps() {
    QFETCH(bool, busy);
    QFETCH(QStringList, sent);
    bool delivered = false;
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(f.selectLoco(Dcc, 3));
    QCOMPARE(w.tbSpeed->Position(), 1000);
    auto repeatsAndRelease = [&f] {
        for (int i = 0; i < 3; ++i)
            for (QEvent::Type type : {QEvent::KeyRelease, QEvent::KeyPress})
                f.keyEventAt(type, 78, Qt::Key_Plus, QStringLiteral("+"), true, Qt::KeypadModifier);
        f.keyEventAt(QEvent::KeyRelease, 78, Qt::Key_Plus, QStringLiteral("+"), false,
                     Qt::KeypadModifier);
    };
    if (busy)
        w.tbSpeed->OnChange = [&] {
            w.tbSpeedChange();
            if (!std::exchange(delivered, true))
                repeatsAndRelease();
        };
    f.keyEventAt(QEvent::KeyPress, 78, Qt::Key_Plus, QStringLiteral("+"), false,
                 Qt::KeypadModifier);
    if (!busy)
        repeatsAndRelease();
    QCOMPARE(f.takeReceived(), sent);
    QCOMPARE(w.tbSpeed->Position(), 1000 - 10 * int(sent.size()));
    w.tbSpeed->OnChange = [&w] { w.tbSpeedChange(); };
}

void TestMainFormKeys::heldDigitTypesInAddressField() {
    // Keypad 7 held: its press starts a new address, the field itself types the repeats.
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(f.selectLoco(Dcc, 3));
    f.keyEventAt(QEvent::KeyPress, 71, Qt::Key_7, QStringLiteral("7"), false, Qt::KeypadModifier);
    QCOMPARE(QApplication::focusWidget(), w.edAddr);
    for (int i = 0; i < 3; ++i)
        for (QEvent::Type type : {QEvent::KeyRelease, QEvent::KeyPress})
            f.keyEventAt(type, 71, Qt::Key_7, QStringLiteral("7"), true, Qt::KeypadModifier);
    f.keyEventAt(QEvent::KeyRelease, 71, Qt::Key_7, QStringLiteral("7"), false, Qt::KeypadModifier);
    QCOMPARE(w.edAddr->text(), QStringLiteral("7777"));
    QVERIFY(!w.AddrValid());
    QCOMPARE(f.takeReceived(), QStringList());
}

QTEST_MAIN(TestMainFormKeys)
#include "tst_mainform_keys.moc"
