// SPDX-License-Identifier: GPL-3.0-or-later
// The emergency stop of the locomotive last accepted: Escape sends the unit's emergency stop for
// it whatever control of the window has the focus, once per press, also when no locomotive is
// selected now (however it was left); the window shows what the unit answers (speed 0) where
// that locomotive is still the window's, never a change of track power; nothing before the first
// locomotive; a failed send is shown in the error box. Against the simulated unit over loopback
// UDP.
#include "FormFixture.h"

#include <QApplication>
#include <QTest>

using namespace velloran;
using namespace velloran::test;

Q_DECLARE_METATYPE(velloran::LampState)

namespace {
constexpr std::uint16_t Loco = 0xC003;  // DCC 3
constexpr std::uint16_t Other = 0xC004; // DCC 4
constexpr int EscapeScanCode = 1;       // X key code 9

QString emergencyStop(std::uint16_t uid) {
    return hexOf(BuildEmergencyStop(static_cast<std::uint8_t>(uid >> 8),
                                    static_cast<std::uint8_t>(uid & 0xFF)));
}
QString emergencyStopAnswer(std::uint16_t uid) {
    CanFrame f = BuildEmergencyStop(static_cast<std::uint8_t>(uid >> 8),
                                    static_cast<std::uint8_t>(uid & 0xFF));
    f[1] = Report::System;
    return hexOf(f);
}

// One key event of Escape to the focused control, as X gives it: with its time and, for the
// keyboard's repeats that Qt marks, the repeat flag.
void escapeEvent(QEvent::Type type, ulong timestamp, bool autoRepeat = false) {
    QWidget* target = QApplication::focusWidget();
    QVERIFY(target);
    QKeyEvent event(type, Qt::Key_Escape, Qt::NoModifier, EscapeScanCode + 8, 0, 0,
                    QStringLiteral("\x1b"), autoRepeat);
    event.setTimestamp(timestamp);
    QApplication::sendEvent(target, &event);
}

// DCC 3 selected and driven by the unit at speed 300 (the thumb at 700).
[[nodiscard]] bool driving(FormFixture& f, int speed = 300) {
    if (!f.selectLoco(Dcc, 3))
        return false;
    f.sim.driveSpeed(Loco, speed);
    return f.settle() && f.form.tbSpeed->Position() == 1000 - speed && f.takeReceived().isEmpty();
}
} // namespace

class TestMainFormEstop : public QObject {
    Q_OBJECT
private slots:
    void fromEachFocus_data();
    void fromEachFocus();
    void lastAccepted_data();
    void lastAccepted();
    void heldActsOnce_data();
    void heldActsOnce();
    void nothingBeforeTheFirstLocomotive();
    void answerBesideTrackPower_data();
    void answerBesideTrackPower();
    void keypadPlusStartsFromZero();
    void failedSendShowsTheError();
};

void TestMainFormEstop::fromEachFocus_data() {
    // The control given the focus (as Tab gives it: a click on most would act), and whether
    // Escape sends there.
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("sends");
    QTest::newRow("STOP (after the selection)") << "" << true;
    QTest::newRow("GO") << "buGO" << true;
    QTest::newRow("the speed bar") << "tbSpeed" << true;
    QTest::newRow("the speed field") << "edSpeed" << true;
    QTest::newRow("forward") << "buForward" << true;
    QTest::newRow("a function box") << "cbF05" << true;
    QTest::newRow("the protocol item") << "DCC" << true;
    QTest::newRow("Auto") << "cbCS2IP" << true;
    QTest::newRow("the unit's address field") << "EdCS2IP" << true;
    // The address field (entering it leaves the locomotive): lastAccepted.
}

void TestMainFormEstop::fromEachFocus() {
    QFETCH(QString, control);
    QFETCH(bool, sends);
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(driving(f));
    QWidget* target = w.buStop;
    if (control == u"DCC") {
        target = w.rgProtocol->Item(Dcc);
    } else if (control == u"EdCS2IP") {
        f.click(w.cbCS2IP); // "Auto" cleared: the field takes the focus
        QVERIFY(!w.cbCS2IP->isChecked());
        target = w.EdCS2IP;
    } else if (!control.isEmpty()) {
        target = w.findChild<QWidget*>(control);
    }
    QVERIFY(target);
    FocusControl(target, Qt::TabFocusReason);
    if (control == u"edAddr")
        f.type(QStringLiteral("3")); // typed, not accepted yet
    QCOMPARE(QApplication::focusWidget(), target);
    QCOMPARE(f.takeReceived(), QStringList());
    const bool auto_ = w.cbCS2IP->isChecked();
    const QString address = w.edAddr->text();

    f.key(Qt::Key_Escape);
    if (sends) {
        // The unit stops the locomotive and answers; the window shows speed 0, and the thumb
        // moved to the bottom sends speed 0 as a move of it always does.
        QCOMPARE(f.takeReceived(), (QStringList{emergencyStop(Loco), speedSet(Loco, 0)}));
        QCOMPARE(w.tbSpeed->Position(), 1000);
        QCOMPARE(w.edSpeed->text(), QStringLiteral("0"));
        QCOMPARE(f.sim.loco(Loco).speed, 0);
    } else {
        QCOMPARE(f.takeReceived(), QStringList());
        QCOMPARE(f.sim.loco(Loco).speed, 300);
    }
    // The key does nothing else: the focus, the fields and "Auto" stay.
    QCOMPARE(QApplication::focusWidget(), target);
    QCOMPARE(w.edAddr->text(), address);
    QCOMPARE(w.cbCS2IP->isChecked(), auto_);
    QVERIFY(w.CS2_IP_Got());
    QCOMPARE(w.AddrValid(), sends);
    QVERIFY(f.boxes.empty());
}

void TestMainFormEstop::lastAccepted_data() {
    // DCC 3 driven at speed 300, then what the user does; Escape then stops the locomotive
    // accepted last (selected or not), and the window shows the unit's answer (the thumb at the
    // bottom sends speed 0) only where that locomotive's UID is still Addr: "Auto" checked again
    // keeps it, leaving the locomotive by the address field or the protocol clears it.
    QTest::addColumn<QString>("then");
    QTest::addColumn<int>("stopped"); // the UID low half
    QTest::addColumn<bool>("shown");  // the answer moves the thumb and sends speed 0
    QTest::addColumn<bool>("selected");
    QTest::newRow("nothing: selected") << "" << int(Loco) << true << true;
    QTest::newRow("the address field clicked") << "click edAddr" << int(Loco) << false << false;
    QTest::newRow("the address field by Tab, the next address typed")
        << "tab edAddr, type 4" << int(Loco) << false << false;
    QTest::newRow("a keypad digit") << "keypad 4" << int(Loco) << false << false;
    QTest::newRow("an address out of range left")
        << "tab edAddr, type 0, tab" << int(Loco) << false << false;
    QTest::newRow("the protocol clicked") << "click MM2" << int(Loco) << false << false;
    QTest::newRow("the protocol by F7") << "F7" << int(Loco) << false << false;
    QTest::newRow("Auto checked again, the unit found again")
        << "Auto again" << int(Loco) << true << false;
    QTest::newRow("another locomotive accepted since") << "select 4" << int(Other) << true << true;
    QTest::newRow("another locomotive accepted since, then the address field clicked")
        << "select 4, click edAddr" << int(Other) << false << false;
    QTest::newRow("another locomotive accepted since, then Auto checked again")
        << "select 4, Auto again" << int(Other) << true << false;
}

void TestMainFormEstop::lastAccepted() {
    QFETCH(QString, then);
    QFETCH(int, stopped);
    QFETCH(bool, shown);
    QFETCH(bool, selected);
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(driving(f));
    for (const QString& step : then.split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
        if (step == u"click edAddr") {
            f.click(w.edAddr);
        } else if (step == u"tab edAddr") {
            FocusControl(w.buStop, Qt::TabFocusReason);
            FocusControl(w.edAddr, Qt::TabFocusReason);
        } else if (step.startsWith(u"type ")) {
            f.type(step.mid(5));
        } else if (step == u"tab") {
            f.key(Qt::Key_Tab);
        } else if (step == u"keypad 4") {
            f.key(Qt::Key_4, Qt::KeypadModifier);
        } else if (step == u"click MM2") {
            f.click(w.rgProtocol->Item(Mm2));
        } else if (step == u"F7") {
            f.key(Qt::Key_F7);
        } else if (step == u"Auto again") {
            f.click(w.cbCS2IP);
            f.click(w.cbCS2IP);
            QVERIFY(w.cbCS2IP->isChecked() && !w.CS2_IP_Got());
            QVERIFY(f.discover());
        } else if (step == u"select 4") {
            QVERIFY(f.selectLoco(Dcc, 4));
            f.sim.driveSpeed(Other, 200);
            QVERIFY(f.settle());
            QCOMPARE(w.tbSpeed->Position(), 800);
        } else {
            QFAIL(qPrintable(QStringLiteral("no such step: ") + step));
        }
    }
    QCOMPARE(w.AddrValid(), selected);
    QCOMPARE(f.takeReceived(), QStringList());
    QWidget* focus = QApplication::focusWidget();
    const QString address = w.edAddr->text();
    const int position = w.tbSpeed->Position();
    const QString speed = w.edSpeed->text();
    const auto uid = static_cast<std::uint16_t>(stopped);
    const int otherSpeed = f.sim.loco(uid == Loco ? Other : Loco).speed;

    f.key(Qt::Key_Escape);
    QStringList expected{emergencyStop(uid)};
    if (shown)
        expected << speedSet(uid, 0);
    QCOMPARE(f.takeReceived(), expected);
    // The unit stopped that locomotive and no other.
    QCOMPARE(f.sim.loco(uid).speed, 0);
    QCOMPARE(f.sim.loco(uid == Loco ? Other : Loco).speed, otherSpeed);
    if (shown) {
        QCOMPARE(w.tbSpeed->Position(), 1000);
        QCOMPARE(w.edSpeed->text(), QStringLiteral("0"));
    } else {
        QCOMPARE(w.tbSpeed->Position(), position);
        QCOMPARE(w.edSpeed->text(), speed);
    }
    // The key does nothing else: the focus, the address typed and the selection stay.
    QCOMPARE(QApplication::focusWidget(), focus);
    QCOMPARE(w.edAddr->text(), address);
    QCOMPARE(w.AddrValid(), selected);
    QVERIFY(f.boxes.empty());
}

void TestMainFormEstop::heldActsOnce_data() {
    // Escape's events in order: p press, r release, each at its time in milliseconds; "*" marks
    // a repeat as Qt marks it. The locomotive stands (speed 0), so the answer sends nothing.
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("stops");
    QTest::newRow("one press") << QStringList{"p@100", "r@180"} << 1;
    QTest::newRow("held, repeats marked")
        << QStringList{"p@100", "r*@600", "p*@600", "r*@630", "p*@630", "r*@660", "p*@660", "r@700"}
        << 1;
    // A press of the same time right after its release is the keyboard's repeat.
    QTest::newRow("held, repeats as a release and a press of one time")
        << QStringList{"p@100", "r@600", "p@600", "r@630", "p@630", "r@660", "p@660", "r@700"} << 1;
    QTest::newRow("pressed twice") << QStringList{"p@100", "r@180", "p@400", "r@480"} << 2;
}

void TestMainFormEstop::heldActsOnce() {
    QFETCH(QStringList, events);
    QFETCH(int, stops);
    FormFixture f;
    QVERIFY(f.selectLoco(Dcc, 3));
    for (const QString& e : events) {
        const bool press = e.startsWith(u'p');
        escapeEvent(press ? QEvent::KeyPress : QEvent::KeyRelease, e.section(u'@', 1).toULong(),
                    e.contains(u'*'));
    }
    QTRY_VERIFY(!f.form.rules()->releasesWaiting());
    QCOMPARE(f.takeReceived(), QStringList(stops, emergencyStop(Loco)));
}

void TestMainFormEstop::nothingBeforeTheFirstLocomotive() {
    FormFixture f;
    TMainForm& w = f.form;
    // The unit unknown.
    f.key(Qt::Key_Escape);
    QCOMPARE(f.takeReceived(), QStringList());
    // Known, no locomotive yet: neither from the address field with an address typed, nor after
    // an address out of range was left, nor after another protocol.
    QVERIFY(f.discover());
    f.key(Qt::Key_Escape);
    f.click(w.edAddr);
    f.type(QStringLiteral("0"));
    f.key(Qt::Key_Escape);
    f.key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.edAddr);
    f.key(Qt::Key_Escape);
    f.key(Qt::Key_F6);
    f.key(Qt::Key_Escape);
    QVERIFY(!w.LocomotiveAccepted());
    QCOMPARE(f.takeReceived(), QStringList());
    // Once a locomotive was accepted, the unit's address forgotten ("Auto" checked again): no
    // unit to send to until its next frame.
    QVERIFY(f.selectLoco(Dcc, 3));
    f.click(w.cbCS2IP);
    f.click(w.cbCS2IP);
    QVERIFY(w.cbCS2IP->isChecked());
    QVERIFY(!w.CS2_IP_Got());
    f.key(Qt::Key_Escape);
    QCOMPARE(f.takeReceived(), QStringList());
    QVERIFY(f.boxes.empty());
}

void TestMainFormEstop::answerBesideTrackPower_data() {
    // The track power the unit reported before (0: none yet), and whose emergency stop the unit
    // answers: the locomotive's own (Escape) or another one's.
    QTest::addColumn<int>("power");
    QTest::addColumn<bool>("own");
    QTest::addColumn<LampState>("lamp");
    QTest::addColumn<QString>("label");
    const struct {
        const char* name;
        int power;
        LampState lamp;
        const char* label;
    } powers[] = {{"no report", -1, LampState::None, ""},
                  {"go", 1, LampState::Go, "Go"},
                  {"stop", 0, LampState::Stop, "Stop"},
                  {"overload", 2, LampState::Overload, "Surcharge"}};
    for (const auto& p : powers) {
        for (bool own : {true, false}) {
            QTest::addRow("%s, %s", p.name, own ? "this locomotive" : "another locomotive")
                << p.power << own << p.lamp << QString::fromLatin1(p.label);
        }
    }
}

void TestMainFormEstop::answerBesideTrackPower() {
    QFETCH(int, power);
    QFETCH(bool, own);
    QFETCH(LampState, lamp);
    QFETCH(QString, label);
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(driving(f));
    if (power == 2)
        f.sim.reportOverload();
    else if (power >= 0)
        f.sim.reportPower(power == 1);
    QVERIFY(f.settle());
    QCOMPARE(w.lampState(), lamp);
    QCOMPARE(w.lbStatus->text(), label);
    const QImage lampBefore = w.imStatus->Canvas();
    const bool trackPower = f.sim.trackPower();
    int shown = 0;
    w.OnStateShown = [&shown](LampState) { ++shown; };

    if (own) {
        f.key(Qt::Key_Escape);
        QCOMPARE(f.takeReceived(), (QStringList{emergencyStop(Loco), speedSet(Loco, 0)}));
        QCOMPARE(w.tbSpeed->Position(), 1000);
        QCOMPARE(w.edSpeed->text(), QStringLiteral("0"));
    } else {
        f.sim.send(frameOf(emergencyStopAnswer(Other)));
        QVERIFY(f.settle());
        QCOMPARE(f.takeReceived(), QStringList());
        QCOMPARE(w.tbSpeed->Position(), 700);
        QCOMPARE(w.edSpeed->text(), QStringLiteral("300"));
    }
    // The answer is no report of the track power: the lamp and the label stay, on the unit too.
    QCOMPARE(shown, 0);
    QCOMPARE(w.lampState(), lamp);
    QCOMPARE(w.lbStatus->text(), label);
    QCOMPARE(w.imStatus->Canvas(), lampBefore);
    QCOMPARE(f.sim.trackPower(), trackPower);
    w.OnStateShown = nullptr;
}

void TestMainFormEstop::keypadPlusStartsFromZero() {
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(driving(f, 500));
    f.key(Qt::Key_Escape);
    QCOMPARE(f.takeReceived(), (QStringList{emergencyStop(Loco), speedSet(Loco, 0)}));
    f.key(Qt::Key_Plus, Qt::KeypadModifier);
    QCOMPARE(f.takeReceived(), QStringList{speedSet(Loco, 10)});
    QCOMPARE(w.tbSpeed->Position(), 990);
    QCOMPARE(w.edSpeed->text(), QStringLiteral("10"));
}

void TestMainFormEstop::failedSendShowsTheError() {
    // The unit's address a broadcast one (the sender's broadcast flag is off): the send fails,
    // the error box tells it, and nothing else is sent; the window shows what it showed.
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(driving(f));
    w.Model().SetUnit(QStringLiteral("127.255.255.255"));
    const std::size_t sent = w.framesSent();
    f.key(Qt::Key_Escape);
    QTRY_COMPARE(f.boxes.size(), std::size_t(1));
    QCOMPARE(f.boxes[0].text, QStringLiteral("Erreur de socket n° 10013\r\nAccès refusé."));
    w.Model().SetUnit(QStringLiteral("127.0.0.1"));
    QCOMPARE(w.framesSent(), sent);
    QCOMPARE(f.takeReceived(), QStringList());
    QCOMPARE(w.tbSpeed->Position(), 700);
    QCOMPARE(w.edSpeed->text(), QStringLiteral("300"));
    QCOMPARE(f.sim.loco(Loco).speed, 300);
    // The next press works again.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    f.key(Qt::Key_Escape);
    QCOMPARE(f.takeReceived(), (QStringList{emergencyStop(Loco), speedSet(Loco, 0)}));
}

QTEST_MAIN(TestMainFormEstop)
#include "tst_mainform_estop.moc"
