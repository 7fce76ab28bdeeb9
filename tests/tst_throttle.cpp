// SPDX-License-Identifier: GPL-3.0-or-later
// The throttle's rules on their own: a clock the test sets, a sender that can fail, an event
// pump the test can fill with input that arrives while a frame goes out, and the unit's reports
// handed in by hand. Frames are written short: "F3+" function 3 on, "F3?" its query, "S500" a
// speed, "S?" the speed's query, "D1" a direction, "D?" its query, each for DCC 3 unless a UID
// precedes it ("C00C:F1-").
#include "Throttle.h"
#include "UnitFrames.h"

#include <QTest>
#include <functional>
#include <utility>

using namespace velloran;

namespace {
constexpr std::uint16_t Loco = 0xC003; // DCC 3
constexpr std::uint16_t Other = 0xC00C;
constexpr int DccMaxFunction = 28;
const QString Unit = QStringLiteral("127.0.0.1");

QString shortOf(const CanFrame& f) {
    QString text;
    switch (f.command()) {
    case Command::Function:
        text = f.dlc() == 5 ? QStringLiteral("F%1?").arg(f[9])
                            : QStringLiteral("F%1%2").arg(f[9]).arg(QChar(f[10] ? u'+' : u'-'));
        break;
    case Command::Speed:
        text = f.dlc() == 4 ? QStringLiteral("S?") : QStringLiteral("S%1").arg(f[9] * 256 + f[10]);
        break;
    case Command::Direction:
        text = f.dlc() == 4 ? QStringLiteral("D?") : QStringLiteral("D%1").arg(f[9]);
        break;
    default:
        text = QString::fromStdString(f.hex());
        break;
    }
    return f.uidLow() == Loco ? text
                              : QStringLiteral("%1:").arg(f.uidLow(), 4, 16).toUpper() + text;
}

struct Port : Throttle::Port {
    std::int64_t now = 0;
    bool failing = false;
    QStringList sent;
    // Runs once, at the next pump: input handled while a frame goes out.
    std::function<void()> duringPump;
    std::int64_t wake = -1;

    std::int64_t NowMs() override { return now; }
    bool Write(const CanFrame& frame, const QString& unit) override {
        if (failing)
            return false;
        sent << (unit == Unit ? shortOf(frame) : unit + u' ' + shortOf(frame));
        return true;
    }
    void Pump() override {
        if (auto run = std::exchange(duringPump, nullptr))
            run();
    }
    void WakeAt(std::int64_t due) override {
        if (wake < 0 || due < wake)
            wake = due;
    }
};

struct View : Throttle::View {
    int functionsShown = 0;
    void FunctionShown(int) override { ++functionsShown; }
};

struct Fixture {
    Port port;
    View view;
    Throttle t{port};

    Fixture() {
        t.SetView(&view);
        t.SetUnit(Unit);
        t.SetUnitKnown(true);
    }
    // DCC 3 selected, the unit's answers to every query given: speed 0, forward, all off.
    void select(std::uint16_t uid = Loco) {
        t.SetAddr(1, uid);
        t.Accept(DccMaxFunction, 0);
        t.Report(sim::MakeSpeedReport(uid, 0));
        t.Report(sim::MakeDirectionReport(uid, 1));
        for (int n = 0; n <= DccMaxFunction; ++n)
            t.Report(sim::MakeFunctionReport(uid, n, false));
        port.sent.clear();
    }
    QStringList taken() { return std::exchange(port.sent, {}); }
    // The clock goes on by ms, with every tick that falls due meanwhile.
    void advance(std::int64_t ms) {
        const std::int64_t end = port.now + ms;
        while (port.wake >= 0 && port.wake <= end) {
            port.now = std::max(port.now, port.wake);
            port.wake = -1;
            t.Tick();
        }
        port.now = end;
    }
    bool report(int function, bool on) {
        return t.Report(sim::MakeFunctionReport(Loco, function, on));
    }
};

using Act = Throttle::Act;
using Input = Throttle::Input;
} // namespace

class TestThrottle : public QObject {
    Q_OBJECT
private slots:
    void changeElsewhereAfterLostAnswers();
    void failedSend_data();
    void failedSend();
    void failedSendOfAnUnknownFunction();
    void endInsideThePress_data();
    void endInsideThePress();
    void oneFailureStopsNothing();
    void unansweredSlotIsAskedThenShownAsReported_data();
    void unansweredSlotIsAskedThenShownAsReported();
    void heldFunctionLeftAloneUntilReleased();
    void quietAfterTheLastInput();
};

void TestThrottle::changeElsewhereAfterLostAnswers() {
    // F3's key sends on twice and both answers are lost; another controller switches F3 off,
    // then 1.7 s later on again: each change is shown and echoed once.
    Fixture f;
    f.select();
    f.t.Press(3, Input::Key, Act::Toggle, 0);
    QCOMPARE(f.taken(), (QStringList{"F3+", "F3+"}));
    f.advance(500);
    f.report(3, false);
    QVERIFY(!f.t.FunctionOn(3));
    QCOMPARE(f.taken(), QStringList{"F3-"});
    f.report(3, false); // the answer to the echo
    f.advance(1700);
    f.report(3, true);
    QCOMPARE(f.taken(), QStringList{"F3?"}); // an old on's late answer, or a change elsewhere
    f.report(3, true);                       // the query's answer
    QVERIFY(f.t.FunctionOn(3));
    QCOMPARE(f.taken(), QStringList{"F3+"});
    f.report(3, true);
    f.advance(10000);
    QVERIFY(f.t.FunctionOn(3));
    QCOMPARE(f.taken(), QStringList());
}

void TestThrottle::failedSend_data() {
    QTest::addColumn<int>("act");
    QTest::addColumn<int>("input");
    QTest::addColumn<QStringList>("again"); // the next press and release, the sends working
    QTest::newRow("momentary key")
        << int(Act::Momentary) << int(Input::Key) << QStringList{"F1+", "F1+", "F1-", "F1-"};
    QTest::newRow("momentary click")
        << int(Act::Momentary) << int(Input::Click) << QStringList{"F1+", "F1-"};
    QTest::newRow("timed controller")
        << int(Act::Timed) << int(Input::Controller) << QStringList{"F1+", "F1-"};
    QTest::newRow("toggle key") << int(Act::Toggle) << int(Input::Key) << QStringList{"F1+", "F1+"};
    QTest::newRow("toggle click") << int(Act::Toggle) << int(Input::Click) << QStringList{"F1+"};
}

void TestThrottle::failedSend() {
    // A press whose send fails shows what the unit last reported (off), holds nothing, and the
    // next press acts as a first press; an off owed by a hold goes out once the sends work,
    // unless that press has superseded it.
    QFETCH(int, act);
    QFETCH(int, input);
    QFETCH(QStringList, again);
    Fixture f;
    f.select();
    const auto a = Act(act);
    const auto in = Input(input);
    f.port.failing = true;
    QVERIFY(!f.t.Press(1, in, a, 1));
    QVERIFY(!f.t.FunctionOn(1));
    QVERIFY(!f.t.Held(1));
    QCOMPARE(f.t.Owed(), std::size_t(a == Act::Toggle ? 0 : 1));
    f.port.failing = false;
    QVERIFY(f.t.Press(1, in, a, 1));
    QVERIFY(f.t.FunctionOn(1));
    QCOMPARE(f.t.Owed(), std::size_t(0));
    if (a == Act::Momentary)
        QVERIFY(f.t.Release(1, in));
    else if (a == Act::Timed)
        f.advance(1000);
    QCOMPARE(f.taken(), again);
    // The unit's answers: then nothing more goes out.
    for (const QString& frame : again)
        f.report(1, frame.endsWith(u'+'));
    f.advance(5000);
    QCOMPARE(f.taken(), QStringList());

    // The owed off alone, when nothing supersedes it.
    if (a != Act::Toggle) {
        f.port.failing = true;
        f.t.Press(1, in, a, 1);
        f.port.failing = false;
        f.advance(Throttle::OwedOffRetryMs);
        QCOMPARE(f.taken(), QStringList{"F1-"});
        QCOMPARE(f.t.Owed(), std::size_t(0));
    }
}

void TestThrottle::failedSendOfAnUnknownFunction() {
    // Nothing reported yet of F5 (its query's answer is still out): a failed switch shows it
    // off and asks the unit once the sends work.
    Fixture f;
    f.t.SetAddr(1, Loco);
    f.t.Accept(DccMaxFunction, 0);
    f.taken();
    f.port.failing = true;
    QVERIFY(!f.t.Press(5, Input::Click, Act::Toggle, 0));
    QVERIFY(!f.t.FunctionOn(5));
    f.advance(Throttle::OwedOffRetryMs);
    f.port.failing = false;
    f.advance(Throttle::OwedOffRetryMs);
    QCOMPARE(f.taken(), QStringList{"F5?"});
    f.report(5, true);
    QVERIFY(f.t.FunctionOn(5));
}

void TestThrottle::endInsideThePress_data() {
    QTest::addColumn<int>("act");
    QTest::addColumn<int>("input");
    QTest::addColumn<QStringList>("frames");
    // The end comes while the first on goes out: the exit's off follows it, and nothing of
    // the press after that.
    QTest::newRow("momentary key")
        << int(Act::Momentary) << int(Input::Key) << QStringList{"F1+", "F1-"};
    QTest::newRow("timed key") << int(Act::Timed) << int(Input::Key) << QStringList{"F1+", "F1-"};
    QTest::newRow("momentary click")
        << int(Act::Momentary) << int(Input::Click) << QStringList{"F1+", "F1-"};
    QTest::newRow("toggle key") << int(Act::Toggle) << int(Input::Key) << QStringList{"F1+"};
}

void TestThrottle::endInsideThePress() {
    QFETCH(int, act);
    QFETCH(int, input);
    QFETCH(QStringList, frames);
    Fixture f;
    f.select();
    f.port.duringPump = [&f] { f.t.End(); };
    f.t.Press(1, Input(input), Act(act), 2);
    QVERIFY(!f.t.Held(1));
    f.advance(10000);
    f.t.Release(1, Input(input));
    QCOMPARE(f.taken(), frames);
}

void TestThrottle::oneFailureStopsNothing() {
    // Two holds, one momentary and one timed; the sends fail when both end: both are over and
    // both offs owed, sent once the sends work.
    Fixture f;
    f.select();
    f.t.Press(1, Input::Key, Act::Momentary, 0);
    f.t.Press(2, Input::Click, Act::Timed, 5);
    f.taken();
    f.port.failing = true;
    QVERIFY(!f.t.EndHolds(true));
    QVERIFY(!f.t.Held(1));
    QVERIFY(!f.t.Held(2));
    QCOMPARE(f.t.Owed(), std::size_t(2));
    f.port.failing = false;
    f.advance(Throttle::OwedOffRetryMs);
    QCOMPARE(f.taken(), (QStringList{"F1-", "F2-"}));

    // Another locomotive chosen while the sends fail: the holds of the first end (owed), the
    // selection stands, and the offs go to the first once the sends work.
    f.t.Press(1, Input::Click, Act::Momentary, 0);
    f.taken();
    f.port.failing = true;
    f.t.SetAddr(0, 0x0005);
    QVERIFY(!f.t.Accept(4, 0));
    QVERIFY(f.t.AddrValid());
    QCOMPARE(f.t.Addr(), std::uint16_t(0x0005));
    QCOMPARE(f.t.Owed(), std::size_t(1));
    f.port.failing = false;
    f.advance(Throttle::OwedOffRetryMs);
    QCOMPARE(f.taken(), QStringList{"F1-"});
}

void TestThrottle::unansweredSlotIsAskedThenShownAsReported_data() {
    QTest::addColumn<QStringList>("inputs");      // "+" / "-" F3 clicked on / off; "S500" the bar
    QTest::addColumn<QStringList>("answers");     // the unit's reports, in order, after the inputs
    QTest::addColumn<QStringList>("queryAnswer"); // the answer to the window's query, if any
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<bool>("on");   // F3 shown at the end
    QTest::addColumn<int>("speed"); // the speed field at the end
    // On then off: the on's answer overtaken, the off's lost. The unit is asked.
    QTest::newRow("overtaken, newest lost: asked")
        << QStringList{"+", "-"} << QStringList{"F3+"} << QStringList{"F3-"}
        << QStringList{"F3+", "F3-", "F3?"} << false << 0;
    QTest::newRow("overtaken, newest lost, the query's answer lost: as last reported")
        << QStringList{"+", "-"} << QStringList{"F3+"} << QStringList{}
        << QStringList{"F3+", "F3-", "F3?"} << true << 0;
    QTest::newRow("an on whose answer was lost: asked, on")
        << QStringList{"+"} << QStringList{} << QStringList{"F3+"} << QStringList{"F3+", "F3?"}
        << true << 0;
    QTest::newRow("a speed whose answer was lost: asked")
        << QStringList{"S500"} << QStringList{} << QStringList{"S500"} << QStringList{"S500", "S?"}
        << false << 500;
    QTest::newRow("a speed, its answer and the query's lost: as last reported")
        << QStringList{"S500"} << QStringList{} << QStringList{} << QStringList{"S500", "S?"}
        << false << 0;
    QTest::newRow("all answered: nothing asked")
        << QStringList{"+"} << QStringList{"F3+"} << QStringList{} << QStringList{"F3+"} << true
        << 0;
}

void TestThrottle::unansweredSlotIsAskedThenShownAsReported() {
    QFETCH(QStringList, inputs);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, queryAnswer);
    QFETCH(QStringList, frames);
    QFETCH(bool, on);
    QFETCH(int, speed);
    Fixture f;
    f.select();
    const auto apply = [&f](const QString& what) {
        if (what.startsWith(u'S'))
            return f.t.Report(sim::MakeSpeedReport(Loco, what.mid(1).toInt()));
        return f.report(3, what == u"F3+");
    };
    for (const QString& input : inputs) {
        if (input.startsWith(u'S'))
            f.t.Scrolled(SpeedMax - input.mid(1).toInt());
        else
            f.t.Switch(3, input == u"+", Input::Click);
    }
    for (const QString& answer : answers)
        apply(answer);
    f.advance(f.t.Commands().expiryMs() + 1);
    for (const QString& answer : queryAnswer)
        apply(answer);
    f.advance(2 * f.t.Commands().expiryMs() + 2);
    QCOMPARE(f.taken(), frames);
    QCOMPARE(f.t.FunctionOn(3), on);
    QCOMPARE(f.t.SpeedShown(), speed);
    QCOMPARE(f.t.Position(), SpeedMax - speed);
}

void TestThrottle::heldFunctionLeftAloneUntilReleased() {
    // A momentary function held on, its answer lost: nothing is asked or changed while held.
    Fixture f;
    f.select();
    f.t.Press(1, Input::Click, Act::Momentary, 0);
    f.advance(20000);
    QVERIFY(f.t.FunctionOn(1));
    QCOMPARE(f.taken(), QStringList{"F1+"});
    f.t.Release(1, Input::Click);
    f.report(1, false);
    f.advance(20000);
    QCOMPARE(f.taken(), QStringList{"F1-"});
    QVERIFY(!f.t.FunctionOn(1));
}

void TestThrottle::quietAfterTheLastInput() {
    // A unit that never answers: after the last input the window asks once per slot it
    // changed, and then sends nothing more.
    Fixture f;
    f.select();
    f.t.Press(4, Input::Key, Act::Toggle, 0);
    f.t.Scrolled(700);
    f.t.SendDirection(Direction::Backward);
    f.advance(60000);
    QCOMPARE(f.taken(), (QStringList{"F4+", "F4+", "S300", "D2", "F4?"}));
    QVERIFY(!f.t.FunctionOn(4));
    f.advance(60000);
    QCOMPARE(f.taken(), QStringList());
}

QTEST_APPLESS_MAIN(TestThrottle)
#include "tst_throttle.moc"
