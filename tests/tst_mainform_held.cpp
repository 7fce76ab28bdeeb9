// SPDX-License-Identifier: GPL-3.0-or-later
// Functions that act while they are held, or for a time, as the unit's list marks them; and
// the exchange with a unit whose answers come late. Against the simulated unit over loopback
// UDP, its built-in list installed as a fetch would: the shunting locomotive "Köf II" (DCC 12)
// has F1 momentary, F2 timed (1 s) and F3 a plain toggle.
#include "FormFixture.h"
#include "Wine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>
#include <QWindow>

using namespace velloran;
using namespace velloran::test;

namespace {
constexpr std::uint16_t Kof = 0xC00C; // DCC 12
constexpr std::uint16_t Other = 0xC003;
constexpr int Momentary = 1;
constexpr int Timed = 2;
constexpr int Toggle = 3;
// The digit-row keys of F1..F3 (PC set-1 scan codes 2..4, US layout).
int scanOf(int function) {
    return function + 1;
}
int keyOf(int function) {
    return Qt::Key_0 + function;
}

bool selectListed(FormFixture& f) {
    return f.selectListedLoco(Dcc, 12);
}

QStringList times(int n, const QString& frame) {
    return QStringList(n, frame);
}

void press(FormFixture& f, const QString& input, int function) {
    if (input == QLatin1String("key")) {
        f.keyEventAt(QEvent::KeyPress, scanOf(function), keyOf(function),
                     QString::number(function));
        // The keyboard's repeats while the key is held.
        for (int i = 0; i < 5; ++i)
            for (QEvent::Type t : {QEvent::KeyRelease, QEvent::KeyPress})
                f.keyEventAt(t, scanOf(function), keyOf(function), QString::number(function), true);
    } else {
        TCheckBox* box = f.form.cbFxx[std::size_t(function)];
        QTest::mousePress(f.form.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          box->mapTo(&f.form, clickPoint(box)));
    }
}

void release(FormFixture& f, const QString& input, int function) {
    if (input == QLatin1String("key")) {
        f.keyEventAt(QEvent::KeyRelease, scanOf(function), keyOf(function),
                     QString::number(function));
    } else {
        TCheckBox* box = f.form.cbFxx[std::size_t(function)];
        QTest::mouseRelease(f.form.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                            box->mapTo(&f.form, clickPoint(box)));
    }
}
} // namespace

class TestMainFormHeld : public QObject {
    Q_OBJECT
private slots:
    void momentary_data();
    void momentary();
    void timed_data();
    void timed();
    void toggleStaysAToggle_data();
    void toggleStaysAToggle();
    void lateAnswersEnd_data();
    void lateAnswersEnd();
    void failedPressEndsTheHold_data();
    void failedPressEndsTheHold();
    void failedPressThenPressedAgainAtOnce_data();
    void failedPressThenPressedAgainAtOnce();
    void failedOffStillDeselects();
    void closedInsideTheKeysPress();
    void changeElsewhereAfterLostAnswers();
    void failedGroovePressRepeatsNothing();
    void releaseWhileAnotherKeyRepeats();
    void reportElsewhereWithLateAnswers();
};

void TestMainFormHeld::momentary_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("end"); // how the hold ends
    for (const char* input : {"key", "click"})
        for (const char* end : {"release", "deactivation", "another locomotive", "Auto again"})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(input, end)))
                << QString::fromLatin1(input) << QString::fromLatin1(end);
}

void TestMainFormHeld::momentary() {
    // On from the press to the release, each transition with the frames of its input (a key
    // two, a click one); the window's deactivation and another locomotive end it too, the off
    // going to the locomotive that got the on; the release after that sends nothing.
    QFETCH(QString, input);
    QFETCH(QString, end);
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(selectListed(f));
    QCOMPARE(w.ActOf(Momentary), TMainForm::FunctionAct::Momentary);
    const int frames = input == QLatin1String("key") ? 2 : 1;
    TCheckBox* box = w.cbFxx[Momentary];

    press(f, input, Momentary);
    QVERIFY(box->isChecked());
    QVERIFY(w.FunctionHeld(Momentary));
    QCOMPARE(f.takeReceived(), times(frames, functionSet(Kof, Momentary, true)));

    QWidget other;
    if (end == QLatin1String("deactivation")) {
        QVERIFY(showActive(other));
        QTRY_VERIFY(!w.isActiveWindow());
    } else if (end == QLatin1String("another locomotive")) {
        w.rgProtocol->SetItemIndex(Mm2);
    } else if (end == QLatin1String("Auto again")) {
        // Off while the unit's address is still known.
        w.cbCS2IP->SetChecked(false);
        w.cbCS2IP->SetChecked(true);
    } else {
        release(f, input, Momentary);
    }
    // A key's release acts a moment later (it could be the first half of a repeat).
    QTRY_VERIFY(!w.FunctionHeld(Momentary));
    QVERIFY(!box->isChecked());
    QCOMPARE(f.takeReceived(), times(frames, functionSet(Kof, Momentary, false)));
    if (end != QLatin1String("release")) {
        release(f, input, Momentary);
        QCOMPARE(f.takeReceived(), QStringList());
    }
}

void TestMainFormHeld::timed_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("end");
    for (const char* input : {"key", "click"})
        for (const char* end : {"by itself", "pressed again", "another locomotive",
                                "another unit typed", "the window closed"})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(input, end)))
                << QString::fromLatin1(input) << QString::fromLatin1(end);
}

void TestMainFormHeld::timed() {
    // On at the press, off by itself after its duration (the box's rule: one frame), unless
    // pressed again first (the input's frames) or another locomotive is chosen (off to this
    // one at once).
    QFETCH(QString, input);
    QFETCH(QString, end);
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(selectListed(f));
    QCOMPARE(w.ActOf(Timed), TMainForm::FunctionAct::Timed);
    const int frames = input == QLatin1String("key") ? 2 : 1;
    TCheckBox* box = w.cbFxx[Timed];

    press(f, input, Timed);
    release(f, input, Timed);
    QVERIFY(box->isChecked());
    QVERIFY(w.FunctionHeld(Timed));
    QCOMPARE(f.takeReceived(), times(frames, functionSet(Kof, Timed, true)));

    int offFrames = frames;
    if (end == QLatin1String("by itself")) {
        QTRY_VERIFY_WITH_TIMEOUT(!box->isChecked(), 5000);
        offFrames = 1;
    } else if (end == QLatin1String("pressed again")) {
        press(f, input, Timed);
        release(f, input, Timed);
    } else if (end == QLatin1String("another unit typed")) {
        // The off goes to the unit that got the on, before the new one is used.
        w.cbCS2IP->SetChecked(false);
        FocusControl(w.EdCS2IP);
        w.EdCS2IP->setText(QStringLiteral("127.0.0.2"));
        FocusControl(w.rgProtocol->Item(0));
        QCOMPARE(w.CS2_IP(), QStringLiteral("127.0.0.2"));
        QVERIFY(!w.FunctionHeld(Timed));
        QTRY_COMPARE(f.sim.receivedCount(), w.framesSent());
        QCOMPARE(hexOf(f.sim.received().back()), functionSet(Kof, Timed, false));
        QVERIFY(!f.sim.loco(Kof).functions[Timed]);
        return;
    } else if (end == QLatin1String("the window closed")) {
        // The off goes out before the program ends (a coupler's coil stays on otherwise).
        w.close();
        QVERIFY(!w.FunctionHeld(Timed));
        QTRY_COMPARE(f.sim.receivedCount(), w.framesSent());
        QCOMPARE(hexOf(f.sim.received().back()), functionSet(Kof, Timed, false));
        QVERIFY(!f.sim.loco(Kof).functions[Timed]);
        return;
    } else {
        w.rgProtocol->SetItemIndex(Mm2);
    }
    QVERIFY(!w.FunctionHeld(Timed));
    QVERIFY(!box->isChecked());
    QCOMPARE(f.takeReceived(), times(offFrames, functionSet(Kof, Timed, false)));
}

void TestMainFormHeld::toggleStaysAToggle_data() {
    QTest::addColumn<bool>("listed");
    QTest::addColumn<int>("function");
    QTest::newRow("a toggle of the list") << true << Toggle;
    QTest::newRow("a momentary function of a locomotive the list does not name")
        << false << Momentary;
}

void TestMainFormHeld::toggleStaysAToggle() {
    // As the Parts say: a press toggles (a key two frames), its release does nothing.
    QFETCH(bool, listed);
    QFETCH(int, function);
    FormFixture f;
    TMainForm& w = f.form;
    if (listed)
        QVERIFY(selectListed(f));
    else
        QVERIFY(f.selectLoco(Dcc, 3));
    const std::uint16_t uid = listed ? Kof : Other;
    QCOMPARE(w.ActOf(function), TMainForm::FunctionAct::Toggle);
    press(f, QStringLiteral("key"), function);
    release(f, QStringLiteral("key"), function);
    QVERIFY(w.cbFxx[std::size_t(function)]->isChecked());
    QCOMPARE(f.takeReceived(), times(2, functionSet(uid, function, true)));
    f.click(w.cbFxx[std::size_t(function)]);
    QCOMPARE(f.takeReceived(), QStringList{functionSet(uid, function, false)});
}

void TestMainFormHeld::lateAnswersEnd_data() {
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("jitterMs");
    QTest::addColumn<int>("clicks");
    QTest::newRow("50 ms, two clicks") << 50 << 0 << 2;
    QTest::newRow("300 ms, two clicks") << 300 << 0 << 2;
    QTest::newRow("300 ms, three clicks") << 300 << 0 << 3;
    QTest::newRow("100 ms + up to 200 ms, reordered, four clicks") << 100 << 200 << 4;
    // Later than a command waits at first: the first answer teaches the wait.
    QTest::newRow("1.6 s from the start, two clicks") << 1600 << 0 << 2;
}

void TestMainFormHeld::lateAnswersEnd() {
    // Clicks on a box within the answers' delay: one frame each, and nothing after, however
    // late (and in whatever order) the answers come; the box ends as the user left it.
    QFETCH(int, delayMs);
    QFETCH(int, jitterMs);
    QFETCH(int, clicks);
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(f.selectLoco(Dcc, 3));
    f.sim.setAnswerDelay(delayMs, jitterMs);
    TCheckBox* box = w.cbFxx[Toggle];
    QStringList expected;
    for (int i = 0; i < clicks; ++i) {
        f.click(box);
        expected << functionSet(Other, Toggle, i % 2 == 0);
    }
    QStringList received = f.takeReceived();
    // An answer that comes after a newer one has been answered is asked about again, once: the
    // query's answer decides.
    const qsizetype queries = received.removeAll(functionQuery(Other, Toggle));
    QVERIFY2(queries <= clicks, qPrintable(QString::number(queries)));
    QCOMPARE(received, expected);
    QCOMPARE(box->isChecked(), clicks % 2 == 1);
    QCOMPARE(f.sim.loco(Other).functions[Toggle], clicks % 2 == 1);
    // A held key with the keyboard's repeats: one toggle, two frames, and then nothing.
    press(f, QStringLiteral("key"), Toggle);
    release(f, QStringLiteral("key"), Toggle);
    QCOMPARE(f.takeReceived(), times(2, functionSet(Other, Toggle, clicks % 2 == 0)));
    QCOMPARE(w.ownCommands().waiting(), std::size_t(0));
}

void TestMainFormHeld::reportElsewhereWithLateAnswers() {
    // A change made by another controller is applied and sent back once, also while the unit's
    // answers come late.
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(f.selectLoco(Dcc, 3));
    f.sim.setAnswerDelay(200);
    f.sim.driveFunction(Other, 5, true);
    QTRY_VERIFY(w.cbFxx[5]->isChecked());
    QCOMPARE(f.takeReceived(), QStringList{functionSet(Other, 5, true)});
    QVERIFY(w.cbFxx[5]->isChecked());
}

void TestMainFormHeld::failedPressEndsTheHold_data() {
    QTest::addColumn<QString>("input");
    QTest::newRow("key") << "key";
    QTest::newRow("click") << "click";
}

void TestMainFormHeld::failedPressEndsTheHold() {
    // A momentary function whose on fails to go out (the error box): the hold is over at once,
    // its off is sent once the sends work again, and the function works as before after that.
    QFETCH(QString, input);
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(selectListed(f));
    if (test::TakesPortZero())
        QSKIP("this Wine sends to port 0 and reports no failure");
    const std::uint16_t port = w.commandPort();
    w.setCommandPort(0); // every send fails until the error box is open
    f.onBox = [&](QMessageBox&) { w.setCommandPort(port); };
    press(f, input, Momentary);
    QCOMPARE(f.boxes.size(), std::size_t(1));
    QVERIFY(!w.FunctionHeld(Momentary));
    // The off, owed: the on may have gone out.
    QTRY_COMPARE_WITH_TIMEOUT(w.throttle().Owed(), std::size_t(0), 5000);
    release(f, input, Momentary);
    const QStringList got = f.takeReceived();
    QVERIFY2(!got.isEmpty() && got.count(functionSet(Kof, Momentary, false)) == got.size(),
             qPrintable(got.join(u'\n')));
    QVERIFY(!w.cbFxx[Momentary]->isChecked());
    QVERIFY(!f.sim.loco(Kof).functions[Momentary]);
    // Not dead: the next press holds it again (the window active again after the box).
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    const int frames = input == QLatin1String("key") ? 2 : 1;
    press(f, input, Momentary);
    QVERIFY(w.FunctionHeld(Momentary));
    release(f, input, Momentary);
    QTRY_VERIFY(!w.FunctionHeld(Momentary));
    QCOMPARE(f.takeReceived(), times(frames, functionSet(Kof, Momentary, true)) +
                                   times(frames, functionSet(Kof, Momentary, false)));
    QCOMPARE(f.boxes.size(), std::size_t(1));
}

void TestMainFormHeld::failedPressThenPressedAgainAtOnce_data() {
    QTest::addColumn<QString>("input");
    QTest::newRow("key") << "key";
    QTest::newRow("click") << "click";
}

void TestMainFormHeld::failedPressThenPressedAgainAtOnce() {
    // A momentary press whose on fails: the box shows what the unit last reported (off) at once,
    // and a press right after, the sends working, holds the function as a first press does:
    // its on at the press, its off at the release, and nothing owed is sent after that.
    QFETCH(QString, input);
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(selectListed(f));
    if (test::TakesPortZero())
        QSKIP("this Wine sends to port 0 and reports no failure");
    const std::uint16_t port = w.commandPort();
    w.setCommandPort(0);
    bool shownOff = false;
    f.onBox = [&](QMessageBox&) {
        shownOff = !w.cbFxx[Momentary]->isChecked() && !w.FunctionOn(Momentary);
        w.setCommandPort(port);
    };
    press(f, input, Momentary);
    QCOMPARE(f.boxes.size(), std::size_t(1));
    QVERIFY2(shownOff, "the box showed the function on while the error box was open");
    QVERIFY(!w.FunctionHeld(Momentary));
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    release(f, input, Momentary);
    f.takeReceived();

    const int frames = input == QLatin1String("key") ? 2 : 1;
    press(f, input, Momentary);
    QVERIFY(w.FunctionHeld(Momentary));
    QVERIFY(w.cbFxx[Momentary]->isChecked());
    QCOMPARE(f.takeReceived(), times(frames, functionSet(Kof, Momentary, true)));
    release(f, input, Momentary);
    QTRY_VERIFY(!w.FunctionHeld(Momentary));
    QCOMPARE(f.takeReceived(), times(frames, functionSet(Kof, Momentary, false)));
    QCOMPARE(w.throttle().Owed(), std::size_t(0));
    QVERIFY(f.settle());
    QCOMPARE(f.takeReceived(), QStringList());
    QVERIFY(!f.sim.loco(Kof).functions[Momentary]);
}

void TestMainFormHeld::failedOffStillDeselects() {
    // The timed F2 held while the sends fail, MM2 chosen: the off fails (one error box) and
    // is owed, and the deselection runs all the same: no locomotive is selected, its controls
    // are off, the address field is empty and has the focus. The off goes out once the sends
    // work.
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(selectListed(f));
    if (test::TakesPortZero())
        QSKIP("this Wine sends to port 0 and reports no failure");
    f.click(w.cbFxx[Timed]);
    QVERIFY(w.FunctionHeld(Timed));
    f.takeReceived();
    const std::uint16_t port = w.commandPort();
    w.setCommandPort(0);
    f.key(Qt::Key_F5); // MM2
    QCOMPARE(w.rgProtocol->ItemIndex(), Mm2);
    QCOMPARE(f.boxes.size(), std::size_t(1));
    QVERIFY(!w.FunctionHeld(Timed));
    QVERIFY(!w.AddrValid());
    QCOMPARE(w.Addr(), std::uint16_t(0));
    QVERIFY(!w.tbSpeed->isEnabled());
    QCOMPARE(w.FunctionsOffered(), FunctionMask(0));
    QVERIFY(w.edAddr->text().isEmpty());
    QCOMPARE(w.throttle().Owed(), std::size_t(1));
    w.setCommandPort(port);
    QTRY_COMPARE_WITH_TIMEOUT(w.throttle().Owed(), std::size_t(0), 5000);
    QCOMPARE(f.takeReceived(), QStringList{functionSet(Kof, Timed, false)});
}

void TestMainFormHeld::closedInsideTheKeysPress() {
    // The window is closed while the first frame of a momentary key's press goes out (the close
    // is handled in that frame's event pump): its off goes out at the close, and nothing of the
    // press after it.
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(selectListed(f));
    QMetaObject::invokeMethod(
        &w, [&w] { w.close(); }, Qt::QueuedConnection);
    f.keyEventAt(QEvent::KeyPress, scanOf(Momentary), keyOf(Momentary), QString::number(Momentary));
    QVERIFY(!w.FunctionHeld(Momentary));
    QTRY_COMPARE(f.sim.receivedCount(), f.form.framesSent());
    QCOMPARE(f.takeReceived(),
             (QStringList{functionSet(Kof, Momentary, true), functionSet(Kof, Momentary, false)}));
    QTRY_VERIFY(!f.sim.loco(Kof).functions[Momentary]);
}

void TestMainFormHeld::changeElsewhereAfterLostAnswers() {
    // F3's key sends on twice and both answers are lost; another controller switches F3 off,
    // and on again once those commands of ours wait no longer: the box follows both changes.
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(selectListed(f));
    TCheckBox* box = w.cbFxx[Toggle];
    f.sim.setAnswering(false);
    press(f, QStringLiteral("key"), Toggle);
    release(f, QStringLiteral("key"), Toggle);
    QCOMPARE(f.takeReceived(), times(2, functionSet(Kof, Toggle, true)));
    f.sim.setAnswering(true);
    f.sim.driveFunction(Kof, Toggle, false);
    QTRY_VERIFY(!box->isChecked());
    // Once the key's ons have expired, the unit's on is not taken for their answer.
    QTRY_VERIFY_WITH_TIMEOUT(!w.ownCommands().waits(Kof, Toggle), 20000);
    f.sim.driveFunction(Kof, Toggle, true);
    QTRY_VERIFY(box->isChecked());
    QVERIFY(f.settle());
    QVERIFY(box->isChecked());
    QVERIFY(f.sim.loco(Kof).functions[Toggle]);
}

void TestMainFormHeld::failedGroovePressRepeatsNothing() {
    // A press on the groove whose speed fails to go out: one error box, and no page repeat,
    // neither while the box is open nor after it, though the button was let go inside the box.
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(f.selectLoco(Dcc, 3));
    if (test::TakesPortZero())
        QSKIP("this Wine sends to port 0 and reports no failure");
    const std::uint16_t port = w.commandPort();
    w.setCommandPort(0);
    bool repeatStopped = false;
    f.onBox = [&](QMessageBox&) {
        repeatStopped = !w.tbSpeed->Repeating();
        w.setCommandPort(port);
    };
    // Above the thumb (at the bottom): pages towards the top, faster.
    const QPoint groove(w.tbSpeed->width() / 2, 10);
    QTest::mousePress(w.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      w.tbSpeed->mapTo(&w, groove));
    QCOMPARE(f.boxes.size(), std::size_t(1));
    QVERIFY(repeatStopped);
    QVERIFY(!w.tbSpeed->Repeating());
    QTest::mouseRelease(w.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                        w.tbSpeed->mapTo(&w, groove));
    QVERIFY(!w.tbSpeed->Repeating());
    QCOMPARE(f.takeReceived(), QStringList());
    // The next click works as a click does: one page, and the end of tracking.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::mouseClick(w.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      w.tbSpeed->mapTo(&w, groove));
    const QStringList got = f.takeReceived();
    QVERIFY2(!got.isEmpty() && got.count(got.front()) == got.size(), qPrintable(got.join(u'\n')));
    QCOMPARE(f.boxes.size(), std::size_t(1));
}

void TestMainFormHeld::releaseWhileAnotherKeyRepeats() {
    // A momentary function's key let go while another key is held and repeats (X gives each
    // repeat as a release and a press of the same time): the off comes at its own time.
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(selectListed(f));
    ulong time = 1000;
    f.keyEventAt(QEvent::KeyPress, scanOf(Momentary), keyOf(Momentary), QStringLiteral("1"), false,
                 Qt::NoModifier, time);
    f.keyEventAt(QEvent::KeyPress, scanOf(Toggle), keyOf(Toggle), QStringLiteral("3"), false,
                 Qt::NoModifier, ++time);
    QVERIFY(w.FunctionHeld(Momentary));
    f.keyEventAt(QEvent::KeyRelease, scanOf(Momentary), keyOf(Momentary), QStringLiteral("1"),
                 false, Qt::NoModifier, ++time);
    // The other key's repeats, faster than a release waits, for up to 3 s.
    QElapsedTimer held;
    held.start();
    while (w.FunctionHeld(Momentary) && held.elapsed() < 3000) {
        ++time;
        for (QEvent::Type t : {QEvent::KeyRelease, QEvent::KeyPress})
            f.keyEventAt(t, scanOf(Toggle), keyOf(Toggle), QStringLiteral("3"), false,
                         Qt::NoModifier, time);
        QTest::qWait(FormRules::ReleaseWaitMs / 4);
    }
    QVERIFY2(!w.FunctionHeld(Momentary), "the release waited for the other key");
    QVERIFY(held.elapsed() < 1000);
    f.keyEventAt(QEvent::KeyRelease, scanOf(Toggle), keyOf(Toggle), QStringLiteral("3"), false,
                 Qt::NoModifier, ++time);
    QCOMPARE(f.takeReceived(), times(2, functionSet(Kof, Momentary, true)) +
                                   times(2, functionSet(Kof, Toggle, true)) +
                                   times(2, functionSet(Kof, Momentary, false)));
}

QTEST_MAIN(TestMainFormHeld)
#include "tst_mainform_held.moc"
