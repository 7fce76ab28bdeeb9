// SPDX-License-Identifier: GPL-3.0-or-later
// The controller map as plain code: input and time in, actions out, no SDL. Each row of the
// map, its conditions, the stick's dead zone, rate, frame limit and recentring rule, the D-pad's
// repeat, unplugging and two controllers side by side.
#include "ControllerMapping.h"

#include <QTest>
#include <cmath>
#include <utility>

using namespace velloran::pad;

Q_DECLARE_METATYPE(velloran::pad::Action)
Q_DECLARE_METATYPE(velloran::pad::Context)

namespace {
constexpr int Pad1 = 7;
constexpr int Pad2 = 9;
constexpr int Up = -32768; // the left stick fully up
constexpr int Down = 32767;

// Everything allowed: unit known, DCC locomotive selected (F0..F28 enabled), window active.
Context driving() {
    Context c;
    c.unitKnown = true;
    c.locoSelected = true;
    c.locoAccepted = true;
    c.windowActive = true;
    c.boxesEnabled = (1u << 29) - 1;
    return c;
}

// A mapping with one controller connected at time 0 in the given situation.
struct Fixture {
    Mapping m;
    Context ctx;
    std::vector<Action> out;
    explicit Fixture(Context c = driving()) : ctx(c) {
        m.connect(Pad1, 0);
        m.axis(Pad1, Axis::LeftY, 0, 0, ctx); // its state right after the connection
        m.tick(0, ctx, out);
    }
    // What the press makes; what its release makes is left in out.
    std::vector<Action> press(Button b, std::int64_t t, int id = Pad1) {
        out.clear();
        m.button(id, b, true, t, ctx, out);
        std::vector<Action> pressed = std::exchange(out, {});
        m.button(id, b, false, t, ctx, out);
        return pressed;
    }
    void axis(Axis a, int v, std::int64_t t, int id = Pad1) { m.axis(id, a, v, t, ctx); }
    // Ticks every 8 ms from `from` to `to` (inclusive) and returns what came out.
    std::vector<Action> run(std::int64_t from, std::int64_t to) {
        std::vector<Action> all;
        for (std::int64_t t = from; t <= to; t += 8) {
            out.clear();
            m.tick(t, ctx, out);
            all.insert(all.end(), out.begin(), out.end());
        }
        return all;
    }
};

int speedSum(const std::vector<Action>& actions) {
    int sum = 0;
    for (const Action& a : actions)
        if (a.kind == Action::SpeedBy)
            sum += a.value;
    return sum;
}
} // namespace

namespace velloran::pad {
char* toString(const Action& a) {
    return QTest::toString(QStringLiteral("{%1, %2}").arg(int(a.kind)).arg(a.value));
}
} // namespace velloran::pad

class TestControllerMapping : public QObject {
    Q_OBJECT
private slots:
    void rows_data();
    void rows();
    void conditions_data();
    void conditions();
    void stickDeadZoneAndRate_data();
    void stickDeadZoneAndRate();
    void stickFrameLimit();
    void stickRecentring_data();
    void stickRecentring();
    void dpadRepeat();
    void listedLocomotives_data();
    void listedLocomotives();
    void listedLocomotiveOncePerPress();
    void deactivationEndsHeldControls();
    void unplugMidDrive();
    void functionButtonsRelease();
    void twoControllers();
    void tableIsConsistent();
    void upperBank_data();
    void upperBank();
};

void TestControllerMapping::rows_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("leftTrigger");
    QTest::addColumn<int>("rightTrigger");
    QTest::addColumn<QList<Action>>("expected");
    auto row = [](const char* name, Button b, int lt, int rt, QList<Action> e) {
        QTest::newRow(name) << int(b) << lt << rt << e;
    };
    row("dpup", Button::DpadUp, 0, 0, {{Action::SpeedStep, 1}});
    row("dpdown", Button::DpadDown, 0, 0, {{Action::SpeedStep, -1}});
    row("rightshoulder", Button::RightShoulder, 0, 0, {{Action::Forward}});
    row("leftshoulder", Button::LeftShoulder, 0, 0, {{Action::Reverse}});
    row("leftstick", Button::LeftStick, 0, 0, {{Action::DirectionReverse}});
    row("a", Button::A, 0, 0, {{Action::ToggleFunction, 0}});
    row("b", Button::B, 0, 0, {{Action::ToggleFunction, 1}});
    row("x", Button::X, 0, 0, {{Action::ToggleFunction, 2}});
    row("y", Button::Y, 0, 0, {{Action::ToggleFunction, 3}});
    row("lefttrigger + a", Button::A, 32767, 0, {{Action::ToggleFunction, 4}});
    row("lefttrigger + y", Button::Y, 32767, 0, {{Action::ToggleFunction, 7}});
    row("lefttrigger at half + a", Button::A, 16384, 0, {{Action::ToggleFunction, 0}});
    row("lefttrigger past half + a", Button::A, 16385, 0, {{Action::ToggleFunction, 4}});
    row("righttrigger + b", Button::B, 0, 32767, {{Action::ToggleFunction, 9}});
    row("both triggers + a", Button::A, 32767, 32767, {{Action::ToggleFunction, 12}});
    row("both triggers + y", Button::Y, 32767, 32767, {{Action::ToggleFunction, 15}});
    row("start", Button::Start, 0, 0, {{Action::Go}});
    row("back", Button::Back, 0, 0, {{Action::Stop}});
    row("guide: nothing", Button::Guide, 0, 0, {});
    row("rightstick", Button::RightStick, 0, 0, {{Action::EmergencyStop}});
    row("dpleft before the list: nothing", Button::DpadLeft, 0, 0, {});
    row("dpright before the list: nothing", Button::DpadRight, 0, 0, {});
}

void TestControllerMapping::rows() {
    QFETCH(int, button);
    QFETCH(int, leftTrigger);
    QFETCH(int, rightTrigger);
    QFETCH(QList<Action>, expected);
    Fixture f;
    f.axis(Axis::TriggerLeft, leftTrigger, 1);
    f.axis(Axis::TriggerRight, rightTrigger, 1);
    f.out.clear();
    f.m.button(Pad1, Button(button), true, 10, f.ctx, f.out);
    QCOMPARE(QList<Action>(f.out.begin(), f.out.end()), expected);
    // The release does nothing, but for a function: its release (a momentary one goes off).
    std::vector<Action> released;
    for (const Action& a : expected)
        if (a.kind == Action::ToggleFunction)
            released.push_back({Action::ReleaseFunction, a.value});
    f.out.clear();
    f.m.button(Pad1, Button(button), false, 20, f.ctx, f.out);
    QCOMPARE(f.out, released);
}

void TestControllerMapping::conditions_data() {
    QTest::addColumn<Context>("ctx");
    // Of dpup, rightshoulder, a, b, start, back, rightstick.
    QTest::addColumn<QList<int>>("acting");
    Context c = driving();
    QTest::newRow("everything allowed") << c << QList<int>{1, 1, 1, 1, 1, 1, 1};
    c = driving();
    c.unitKnown = false;
    QTest::newRow("unit unknown") << c << QList<int>{0, 0, 0, 0, 0, 0, 0};
    c = driving();
    c.locoSelected = false;
    c.locoAccepted = false;
    QTest::newRow("no locomotive yet") << c << QList<int>{0, 0, 0, 0, 1, 1, 0};
    // The right stick's emergency stop is the last accepted locomotive's, selected or not.
    c = driving();
    c.locoSelected = false;
    QTest::newRow("none selected, one accepted before: rightstick too")
        << c << QList<int>{0, 0, 0, 0, 1, 1, 1};
    c = driving();
    c.boxesEnabled &= ~1u;
    QTest::newRow("box F0 disabled") << c << QList<int>{1, 1, 0, 1, 1, 1, 1};
    c = driving();
    c.windowActive = false;
    QTest::newRow("window not active: back and rightstick") << c << QList<int>{0, 0, 0, 0, 0, 1, 1};
    c = driving();
    c.windowActive = false;
    c.locoSelected = false;
    c.locoAccepted = false;
    QTest::newRow("window not active, no locomotive yet: back")
        << c << QList<int>{0, 0, 0, 0, 0, 1, 0};
    c = driving();
    c.windowActive = false;
    c.locoSelected = false;
    QTest::newRow("window not active, none selected, one accepted before: back and rightstick")
        << c << QList<int>{0, 0, 0, 0, 0, 1, 1};
    c = driving();
    c.windowActive = false;
    c.errorBoxOpen = true;
    QTest::newRow("error box open") << c << QList<int>{0, 0, 0, 0, 0, 0, 0};
}

void TestControllerMapping::conditions() {
    QFETCH(Context, ctx);
    QFETCH(QList<int>, acting);
    const Button buttons[] = {Button::DpadUp, Button::RightShoulder, Button::A,         Button::B,
                              Button::Start,  Button::Back,          Button::RightStick};
    Fixture f(ctx);
    QList<int> got;
    for (Button b : buttons)
        got << int(!f.press(b, 100).empty());
    QCOMPARE(got, acting);
    // The check the runner makes again when the action's turn comes is the same.
    QCOMPARE(Allowed({Action::Stop}, ctx), bool(acting[5]));
    QCOMPARE(Allowed({Action::EmergencyStop}, ctx), bool(acting[6]));
    QCOMPARE(Allowed({Action::ToggleFunction, 0}, ctx), bool(acting[2]));
}

void TestControllerMapping::stickDeadZoneAndRate_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("perSecond"); // the speed change over one second
    QTest::newRow("centre") << 0 << 0;
    QTest::newRow("edge of the dead zone, up") << -8191 << 0; // 25 % of 32767 (rounded down)
    QTest::newRow("full up") << Up << 500;
    QTest::newRow("full down") << Down << -500;
    // 62.5 % deflection: half-way through the travel beyond the dead zone.
    QTest::newRow("62.5 % up") << -20479 << 250;
    QTest::newRow("62.5 % down") << 20479 << -250;
}

void TestControllerMapping::stickDeadZoneAndRate() {
    QFETCH(int, value);
    QFETCH(int, perSecond);
    Fixture f;
    f.out.clear();
    f.axis(Axis::LeftY, value, 1000);
    const auto actions = f.run(1000, 3000); // two seconds
    // All but what the last 40 ms reached (sent with the next frame).
    const int sum = speedSum(actions);
    QVERIFY2(std::abs(sum - 2 * perSecond) <= std::abs(perSecond) / 25 + 2,
             qPrintable(QString::number(sum)));
    for (const Action& a : actions)
        QCOMPARE(a.kind, Action::SpeedBy);
    QCOMPARE(f.m.moving(), perSecond != 0);
    // Back to the centre: the stick stops at once.
    f.axis(Axis::LeftY, 0, 3001);
    f.out.clear();
    QCOMPARE(f.run(3008, 4000).size(), 0u);
    QVERIFY(!f.m.moving());
}

void TestControllerMapping::stickFrameLimit() {
    Fixture f;
    f.axis(Axis::LeftY, Up, 0);
    // Ticks every millisecond: still at most one speed change per 40 ms.
    std::vector<std::int64_t> times;
    for (std::int64_t t = 0; t <= 2000; ++t) {
        f.out.clear();
        f.m.tick(t, f.ctx, f.out);
        if (!f.out.empty())
            times.push_back(t);
    }
    QVERIFY(times.size() >= 49 && times.size() <= 51);
    for (std::size_t i = 1; i < times.size(); ++i)
        QVERIFY(times[i] - times[i - 1] >= 40);
}

void TestControllerMapping::stickRecentring_data() {
    QTest::addColumn<QString>("event");
    QTest::newRow("controller connected") << "connect";
    QTest::newRow("window became active") << "activate";
    QTest::newRow("locomotive selected") << "select";
}

void TestControllerMapping::stickRecentring() {
    QFETCH(QString, event);
    Mapping m;
    Context ctx = driving();
    std::vector<Action> out;
    if (event == "connect") {
        m.connect(Pad1, 0);
        m.axis(Pad1, Axis::LeftY, Up, 0, ctx); // held up as it connects
    } else {
        m.connect(Pad1, 0);
        m.axis(Pad1, Axis::LeftY, 0, 0, ctx);
        Context before = ctx;
        if (event == "activate")
            before.windowActive = false;
        else
            before.locoSelected = false;
        m.tick(0, before, out);
        m.axis(Pad1, Axis::LeftY, Up, 1, before);
        m.tick(2, ctx, out); // the event, with the stick held up
    }
    for (std::int64_t t = 8; t < 1000; t += 8)
        m.tick(t, ctx, out);
    QCOMPARE(out.size(), 0u);
    // Back in the dead zone once: from then on it acts.
    m.axis(Pad1, Axis::LeftY, 2000, 1000, ctx);
    m.axis(Pad1, Axis::LeftY, Up, 1001, ctx);
    for (std::int64_t t = 1008; t <= 2001; t += 8)
        m.tick(t, ctx, out);
    QVERIFY(std::abs(speedSum(out) - 500) <= 22);
}

void TestControllerMapping::dpadRepeat() {
    Fixture f;
    f.out.clear();
    f.m.button(Pad1, Button::DpadUp, true, 1000, f.ctx, f.out);
    QCOMPARE(f.out.size(), 1u);
    QVERIFY(f.m.moving());
    // Nothing more before 400 ms, then one every 50 ms: at 1400, 1450, ..., 2000.
    std::vector<std::int64_t> at;
    for (std::int64_t t = 1001; t <= 2000; ++t) {
        f.out.clear();
        f.m.tick(t, f.ctx, f.out);
        if (!f.out.empty()) {
            QCOMPARE(f.out, (std::vector<Action>{{Action::SpeedStep, 1}}));
            at.push_back(t);
        }
    }
    std::vector<std::int64_t> want;
    for (std::int64_t t = 1400; t <= 2000; t += 50)
        want.push_back(t);
    QCOMPARE(at, want);
    // Released: no more.
    f.out.clear();
    f.m.button(Pad1, Button::DpadUp, false, 2001, f.ctx, f.out);
    QCOMPARE(f.run(2002, 3000).size(), 0u);
    QVERIFY(!f.m.moving());
}

void TestControllerMapping::listedLocomotives_data() {
    QTest::addColumn<Context>("ctx");
    QTest::addColumn<bool>("acting");
    Context c = driving();
    c.listFetched = true;
    QTest::newRow("list fetched") << c << true;
    c.locoSelected = false;
    c.boxesEnabled = 0;
    QTest::newRow("list fetched, no locomotive selected yet") << c << true;
    c = driving();
    QTest::newRow("list not fetched") << c << false;
    c.locoSelected = false;
    QTest::newRow("list not fetched, no locomotive") << c << false;
    c = driving();
    c.listFetched = true;
    c.windowActive = false;
    QTest::newRow("window not active") << c << false;
    c = driving();
    c.listFetched = true;
    c.errorBoxOpen = true;
    QTest::newRow("error box open") << c << false;
    c = driving();
    c.listFetched = true;
    c.unitKnown = false;
    QTest::newRow("unit unknown") << c << false;
}

void TestControllerMapping::listedLocomotives() {
    QFETCH(Context, ctx);
    QFETCH(bool, acting);
    Fixture f(ctx);
    const std::vector<Action> none;
    const std::vector<Action> previous{{Action::ListedLocomotive, -1}};
    const std::vector<Action> next{{Action::ListedLocomotive, 1}};
    QCOMPARE(f.press(Button::DpadLeft, 100), acting ? previous : none);
    QCOMPARE(f.press(Button::DpadRight, 200), acting ? next : none);
    QCOMPARE(Allowed({Action::ListedLocomotive, 1}, ctx), acting);
    QVERIFY(!f.m.moving());
}

void TestControllerMapping::listedLocomotiveOncePerPress() {
    Context ctx = driving();
    ctx.listFetched = true;
    Fixture f(ctx);
    // Held for two seconds: one choice, no repeat, nothing keeps ticking.
    f.out.clear();
    f.m.button(Pad1, Button::DpadRight, true, 1000, f.ctx, f.out);
    QCOMPARE(f.out, (std::vector<Action>{{Action::ListedLocomotive, 1}}));
    QVERIFY(!f.m.moving());
    QCOMPARE(f.run(1001, 3000).size(), 0u);
    f.out.clear();
    f.m.button(Pad1, Button::DpadRight, false, 3001, f.ctx, f.out);
    QCOMPARE(f.out.size(), 0u);
    // Each new press is one more step, also while D-pad up repeats the speed.
    f.m.button(Pad1, Button::DpadUp, true, 3002, f.ctx, f.out);
    QCOMPARE(f.press(Button::DpadLeft, 3010),
             (std::vector<Action>{{Action::ListedLocomotive, -1}}));
    QCOMPARE(f.press(Button::DpadLeft, 3020),
             (std::vector<Action>{{Action::ListedLocomotive, -1}}));
    QVERIFY(f.m.moving());
    const auto repeats = f.run(3402, 3402);
    QCOMPARE(repeats, (std::vector<Action>{{Action::SpeedStep, 1}}));
}

void TestControllerMapping::deactivationEndsHeldControls() {
    Fixture f;
    f.m.button(Pad1, Button::DpadDown, true, 0, f.ctx, f.out);
    f.axis(Axis::LeftY, Up, 0);
    f.run(0, 600);
    Context inactive = f.ctx;
    inactive.windowActive = false;
    f.out.clear();
    f.m.tick(601, inactive, f.out);
    QCOMPARE(f.out.size(), 0u);
    // Active again with both still held: the pad needs a new press, the stick a recentring.
    f.out.clear();
    f.m.tick(700, f.ctx, f.out);
    QCOMPARE(f.run(700, 2000).size(), 0u);
    QCOMPARE(f.press(Button::DpadDown, 2001), (std::vector<Action>{{Action::SpeedStep, -1}}));
}

void TestControllerMapping::unplugMidDrive() {
    Fixture f;
    f.m.button(Pad1, Button::DpadUp, true, 0, f.ctx, f.out);
    f.axis(Axis::LeftY, Up, 0);
    QVERIFY(!f.run(8, 500).empty());
    f.m.disconnect(Pad1);
    QVERIFY(!f.m.moving());
    QCOMPARE(f.run(508, 2000).size(), 0u);
    // Its late events are ignored.
    QCOMPARE(f.press(Button::Back, 2001).size(), 0u);
    QCOMPARE(f.m.connected(), 0u);
}

void TestControllerMapping::functionButtonsRelease() {
    // A function button's release names the function its press toggled (the bank of the
    // press), whatever the situation then; an unplugged controller releases what it held.
    Fixture f;
    f.axis(Axis::TriggerLeft, 32767, 0);
    f.m.button(Pad1, Button::B, true, 1, f.ctx, f.out);
    QCOMPARE(f.out, (std::vector<Action>{{Action::ToggleFunction, 5}}));
    f.axis(Axis::TriggerLeft, 0, 2);
    f.ctx.windowActive = false;
    f.out.clear();
    f.m.button(Pad1, Button::B, false, 3, f.ctx, f.out);
    QCOMPARE(f.out, (std::vector<Action>{{Action::ReleaseFunction, 5}}));
    QVERIFY(Allowed(f.out.front(), f.ctx));
    f.ctx.windowActive = true;
    QCOMPARE(f.press(Button::A, 4), (std::vector<Action>{{Action::ToggleFunction, 0}}));
    QCOMPARE(f.out, (std::vector<Action>{{Action::ReleaseFunction, 0}}));
    f.out.clear();
    f.m.button(Pad1, Button::X, true, 5, f.ctx, f.out);
    f.out.clear();
    f.m.disconnect(Pad1, f.out);
    QCOMPARE(f.out, (std::vector<Action>{{Action::ReleaseFunction, 2}}));
    // A press that made nothing (its box off) has no release.
    Fixture g;
    g.ctx.boxesEnabled = 0;
    QCOMPARE(g.press(Button::Y, 1), std::vector<Action>{});
    QCOMPARE(g.out, std::vector<Action>{});
}

void TestControllerMapping::twoControllers() {
    Fixture f;
    f.m.connect(Pad2, 0);
    f.axis(Axis::LeftY, 0, 0, Pad2);
    // The second holds its left trigger: its A is F4, the first's stays F0.
    f.axis(Axis::TriggerLeft, 32767, 1, Pad2);
    QCOMPARE(f.press(Button::A, 2, Pad1), (std::vector<Action>{{Action::ToggleFunction, 0}}));
    QCOMPARE(f.press(Button::A, 3, Pad2), (std::vector<Action>{{Action::ToggleFunction, 4}}));
    // Both sticks up: their changes add up; one unplugged, the other goes on alone.
    f.axis(Axis::LeftY, Up, 10, Pad1);
    f.axis(Axis::LeftY, Up, 10, Pad2);
    const auto both = f.run(10, 1010);
    QVERIFY(std::abs(speedSum(both) - 1000) <= 42);
    // Still one speed frame at most every 40 ms for the two.
    QVERIFY(both.size() <= 26);
    f.m.disconnect(Pad2);
    QVERIFY(std::abs(speedSum(f.run(1018, 2018)) - 500) <= 22);
}

void TestControllerMapping::upperBank_data() {
    // The right stick held up adds 16: the functions the unit's list names beyond F15. Offered
    // here: F0..F28 (a DCC locomotive), and F31 in the last row.
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("rightY");   // SDL's value: up is negative
    QTest::addColumn<int>("triggers"); // bit 0 left, bit 1 right
    QTest::addColumn<bool>("f31Offered");
    QTest::addColumn<int>("function"); // -1: nothing
    QTest::newRow("up + a") << int(Button::A) << -32767 << 0 << false << 16;
    QTest::newRow("up + left trigger + a") << int(Button::A) << -32767 << 1 << false << 20;
    QTest::newRow("up + right trigger + y") << int(Button::Y) << -32767 << 2 << false << 27;
    QTest::newRow("up + both + a") << int(Button::A) << -32767 << 3 << false << 28;
    QTest::newRow("up + both + y, F31 not offered") << int(Button::Y) << -32767 << 3 << false << -1;
    QTest::newRow("up + both + y, F31 offered") << int(Button::Y) << -32767 << 3 << true << 31;
    QTest::newRow("inside the dead zone + a") << int(Button::A) << -8000 << 0 << false << 0;
    QTest::newRow("down + b") << int(Button::B) << 32767 << 0 << false << 1;
}

void TestControllerMapping::upperBank() {
    QFETCH(int, button);
    QFETCH(int, rightY);
    QFETCH(int, triggers);
    QFETCH(bool, f31Offered);
    QFETCH(int, function);
    Context c = driving();
    if (f31Offered)
        c.boxesEnabled |= 1u << 31;
    Fixture f(c);
    f.axis(Axis::RightY, rightY, 1);
    f.axis(Axis::TriggerLeft, triggers & 1 ? 32767 : 0, 1);
    f.axis(Axis::TriggerRight, triggers & 2 ? 32767 : 0, 1);
    f.out.clear();
    f.m.button(Pad1, Button(button), true, 10, f.ctx, f.out);
    const std::vector<Action> expected =
        function < 0 ? std::vector<Action>{}
                     : std::vector<Action>{{Action::ToggleFunction, function}};
    QCOMPARE(f.out, expected);
    // The stick let go before the button: the release still ends the function its press took.
    f.axis(Axis::RightY, 0, 15);
    f.out.clear();
    f.m.button(Pad1, Button(button), false, 20, f.ctx, f.out);
    const std::vector<Action> released =
        function < 0 ? std::vector<Action>{}
                     : std::vector<Action>{{Action::ReleaseFunction, function}};
    QCOMPARE(f.out, released);
}

void TestControllerMapping::tableIsConsistent() {
    // Every control once; every row reachable by the code that reads it.
    for (std::size_t i = 0; i < Map.size(); ++i) {
        QCOMPARE(RowOf(Map[i].kind, Map[i].control), &Map[i]);
        QVERIFY(!Map[i].sdlName.empty());
    }
}

QTEST_APPLESS_MAIN(TestControllerMapping)
#include "tst_controller_mapping.moc"
