// SPDX-License-Identifier: GPL-3.0-or-later
// Functions that act while they are held, or for a time, as the unit's list marks them; and
// the exchange with a unit whose answers come late. Against the simulated unit over loopback
// UDP, its built-in list installed as a fetch would: the shunting locomotive "Köf II" (DCC 12)
// has F1 momentary, F2 timed (1 s) and F3 a plain toggle.
#include "FormFixture.h"

#include <QApplication>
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
        for (const char* end : {"by itself", "pressed again", "another locomotive"})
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

QTEST_MAIN(TestMainFormHeld)
#include "tst_mainform_held.moc"
