// SPDX-License-Identifier: GPL-3.0-or-later
// Driving the selected locomotive: the speed track bar and field, the direction buttons and the
// function boxes, as the frames reach the simulated unit over loopback UDP.
#include "FormFixture.h"

#include <QApplication>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

using namespace velloran;
using namespace velloran::test;

namespace {
// The 0xC000 marks DCC and the low part is the address, so this must stay in step with the address
// 3 that selected() picks.
constexpr std::uint16_t Loco = 0xC003; // DCC 3

// The values are speeds, not track bar positions; the two run opposite ways, speed = 1000 -
// position, so position 400 is expected here as 600.
QStringList speeds(std::initializer_list<int> values) {
    QStringList out;
    for (int v : values)
        out << speedSet(Loco, v);
    return out;
}

// Rebuilds the option the slider would pass to its style, because QSlider's own initStyleOption is
// protected. The rectangle is in the slider's coordinates.
QRect handleRect(const QSlider* s) {
    QStyleOptionSlider opt;
    opt.initFrom(s);
    opt.subControls = QStyle::SC_All;
    opt.orientation = s->orientation();
    opt.minimum = s->minimum();
    opt.maximum = s->maximum();
    opt.tickPosition = s->tickPosition();
    opt.tickInterval = s->tickInterval();
    // A wrong flag would mirror the handle to the other end of the groove, and the mouse tests
    // would press in the wrong place.
    opt.upsideDown = !s->invertedAppearance(); // vertical
    opt.sliderPosition = s->sliderPosition();
    opt.sliderValue = s->value();
    opt.singleStep = s->singleStep();
    opt.pageStep = s->pageStep();
    return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s);
}

// DCC 3 selected; its speed query answered with 0 (stored position 1000).
bool selected(FormFixture& f) {
    // The stored position starts at 0, so 1000 shows that the unit's answer has come and been
    // handled (1000 - 0).
    return f.selectLoco(Dcc, 3) && f.form.tbSpeedOldPosition() == 1000;
}
} // namespace

// Each test builds its own form and simulated unit, selects the locomotive, acts by code, key or
// mouse, and compares the frames the unit received. takeReceived() hands over what came since its
// last call, so a test that calls it twice checks two separate stretches. The stored position
// follows the unit's reports and not the thumb; tests that need it to stay put silence the unit
// with setAnswering(false), after the selection if they need it at 1000.
class TestMainFormDriving : public QObject {
    Q_OBJECT
private slots:
    void trackBarByCode();
    void beforeAnySpeedReport();
    void trackBarKeys_data();
    void trackBarKeys();
    void grooveClick();
    void drag();
    void speedFieldEnter_data();
    void speedFieldEnter();
    void speedFieldFilter_data();
    void speedFieldFilter();
    void speedFieldPasted_data();
    void speedFieldPasted();
    void direction_data();
    void direction();
    void functionClick();
    void clickWhileSpeedFieldFocused_data();
    void clickWhileSpeedFieldFocused();
};

void TestMainFormDriving::trackBarByCode() {
    FormFixture f;
    QVERIFY(selected(f));
    f.form.tbSpeed->SetPosition(400);
    // The unit's answer moves nothing: the thumb is already there.
    QCOMPARE(f.takeReceived(), speeds({600}));
    QCOMPARE(f.form.edSpeed->text(), QStringLiteral("600"));
    QCOMPARE(f.form.tbSpeedOldPosition(), 400);
    // The thumb is already at 400, so this adds no frame; the two clamped moves below give speeds
    // 1000 and 0.
    f.form.tbSpeed->SetPosition(400);
    f.form.tbSpeed->SetPosition(-5); // clamped to the top
    QCOMPARE(f.form.tbSpeed->Position(), 0);
    f.form.tbSpeed->SetPosition(2000);
    QCOMPARE(f.takeReceived(), speeds({1000, 0}));
}

void TestMainFormDriving::beforeAnySpeedReport() {
    // The stored position starts at 0: the very top is not sent, anything else is.
    FormFixture f;
    // Silenced before the selection, so the speed query stays unanswered and the stored position
    // keeps its initial 0.
    f.sim.setAnswering(false);
    QVERIFY(f.selectLoco(Dcc, 3));
    QCOMPARE(f.form.tbSpeedOldPosition(), 0);
    f.form.tbSpeed->SetPosition(0);
    QCOMPARE(f.takeReceived(), QStringList());
    f.form.tbSpeed->SetPosition(500);
    // The thumb really moves from 500 to 0, yet nothing is sent: the new position is compared with
    // the stored 0, not with the last one sent.
    f.form.tbSpeed->SetPosition(0);
    QCOMPARE(f.takeReceived(), speeds({500}));
}

void TestMainFormDriving::trackBarKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("position");
    QTest::addColumn<QStringList>("sent"); // the key's notification, then end of tracking
    // From 1000 one step up is 999, speed 1. The end of tracking sends it again because the stored
    // position is still 1000.
    QTest::newRow("up") << int(Qt::Key_Up) << 999 << speeds({1, 1});
    // A page is 2 positions: 1000 to 998, speed 2.
    QTest::newRow("page up") << int(Qt::Key_PageUp) << 998 << speeds({2, 2});
    // The thumb cannot go lower and 1000 equals the stored position, so neither notification
    // sends.
    QTest::newRow("down at the bottom") << int(Qt::Key_Down) << 1000 << QStringList();
}

void TestMainFormDriving::trackBarKeys() {
    QFETCH(int, key);
    QFETCH(int, position);
    QFETCH(QStringList, sent);
    FormFixture f;
    QVERIFY(selected(f));
    f.sim.setAnswering(false); // the stored position stays 1000
    QVERIFY(Guard([&] { FocusControl(f.form.tbSpeed); }));
    f.key(key);
    QCOMPARE(f.form.tbSpeed->Position(), position);
    QCOMPARE(f.takeReceived(), sent);
    QCOMPARE(QApplication::focusWidget(), f.form.tbSpeed);
}

void TestMainFormDriving::grooveClick() {
    FormFixture f;
    QVERIFY(selected(f));
    f.sim.setAnswering(false);
    TTrackBar* bar = f.form.tbSpeed;
    const QRect handle = handleRect(bar);
    // 20 pixels above the handle is bare groove, which moves the thumb by one page, 1000 to 998,
    // and not to the pointer. The frames are the same pair as for the page up key.
    f.click(bar, QPoint(bar->width() / 2, handle.top() - 20));
    QCOMPARE(bar->Position(), 998);
    QCOMPARE(f.takeReceived(), speeds({2, 2}));
}

void TestMainFormDriving::drag() {
    // One frame per move with the speed of that moment, then the final speed twice more.
    FormFixture f;
    QVERIFY(selected(f));
    // With answers the stored position would follow the thumb; kept at 1000, it differs from the
    // final position, so the repeats at the end are sent too.
    f.sim.setAnswering(false);
    TTrackBar* bar = f.form.tbSpeed;
    QWindow* window = f.form.windowHandle();
    // The events go to the window, so the point is mapped from the bar to the form.
    QPoint at = bar->mapTo(&f.form, handleRect(bar).center());
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
    QStringList expected;
    int last = bar->Position();
    for (int step = 0; step < 8; ++step) {
        at.ry() -= 8;
        QTest::mouseMove(window, at);
        // How many positions 8 pixels make depends on the bar's height and style, so the expected
        // speeds are read from the bar itself. A move that leaves the position unchanged is
        // expected to send nothing.
        if (bar->Position() != last) {
            last = bar->Position();
            expected << speedSet(Loco, 1000 - last);
        }
    }
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);
    // Guards against a drag that hardly moved or ran into an end, where the comparison below would
    // prove little.
    QVERIFY(expected.size() >= 4);
    QVERIFY(last > 0 && last < 1000);
    expected << speedSet(Loco, 1000 - last) << speedSet(Loco, 1000 - last);
    QCOMPARE(f.takeReceived(), expected);
}

void TestMainFormDriving::speedFieldEnter_data() {
    QTest::addColumn<int>("power"); // -1 nothing reported, 0 stop, 1 go, 2 overload
    QTest::addColumn<bool>("focusGo");
    QTest::newRow("nothing reported") << -1 << false;
    QTest::newRow("go") << 1 << false;
    QTest::newRow("stop") << 0 << true;
    QTest::newRow("overload") << 2 << true;
}

void TestMainFormDriving::speedFieldEnter() {
    QFETCH(int, power);
    QFETCH(bool, focusGo);
    FormFixture f;
    QVERIFY(selected(f));
    if (power == 2)
        f.sim.reportOverload();
    else if (power >= 0)
        f.sim.reportPower(power == 1);
    // The power report must have reached the form before Enter, since it decides which button gets
    // the focus.
    QVERIFY(f.settle());

    f.click(f.form.edSpeed);
    f.form.edSpeed->clear();
    f.type(QStringLiteral("750"));
    f.key(Qt::Key_Return);
    // Enter applies the field, the focus moves on, and leaving the field applies it again.
    QCOMPARE(f.takeReceived(), speeds({750, 750}));
    // Enter leads to the button that is useful next: GO after a stop or an overload, otherwise
    // STOP, also when no power state is known.
    QCOMPARE(QApplication::focusWidget(), focusGo ? f.form.buGO : f.form.buStop);
    QCOMPARE(f.takeReceived().size(), 0);
    QCOMPARE(f.form.edSpeed->text(), QStringLiteral("750"));
    QCOMPARE(f.form.tbSpeed->Position(), 250);
}

void TestMainFormDriving::speedFieldFilter_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::newRow("1000") << "1000"
                          << "1000";
    QTest::newRow("digit after 1000") << "10000"
                                      << "1000";
    // The last digit would make 1001, above the limit of 1000, so that key is refused and 100
    // stays.
    QTest::newRow("1001") << "1001"
                          << "100";
    QTest::newRow("letters and signs") << "-5a+ 0"
                                       << "50";
}

void TestMainFormDriving::speedFieldFilter() {
    QFETCH(QString, keys);
    QFETCH(QString, text);
    FormFixture f;
    QVERIFY(selected(f));
    f.click(f.form.edSpeed);
    f.form.edSpeed->clear();
    f.type(keys);
    QCOMPARE(f.form.edSpeed->text(), text);
    QCOMPARE(f.takeReceived(), QStringList());
    f.key(Qt::Key_Tab); // leaving applies it
    // Typing sent nothing; the single frame comes from leaving the field.
    QCOMPARE(f.takeReceived(), speeds({text.toInt()}));
}

void TestMainFormDriving::speedFieldPasted_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("speed"); // -1: nothing sent
    QTest::newRow("above 1000") << "1001" << -1;
    QTest::newRow("negative") << "-1" << -1;
    QTest::newRow("junk") << "12abc" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("trailing blank") << "5 " << -1;
    // Blanks are accepted in front of the number but not after it.
    QTest::newRow("leading blank") << " 5" << 5;
    // 3 * 256 + 14 * 16 + 8 = 1000, just within the limit.
    QTest::newRow("hexadecimal") << "$3E8" << 1000;
    // Sent although the unit already reported speed 0: the field does not skip a speed equal to
    // the stored one, as the track bar does.
    QTest::newRow("zero") << "0" << 0;
}

void TestMainFormDriving::speedFieldPasted() {
    QFETCH(QString, text);
    QFETCH(int, speed);
    FormFixture f;
    QVERIFY(selected(f));
    f.click(f.form.edSpeed);
    // setText bypasses the key filter, as a paste could, so the check made on leaving the field is
    // what gets tested.
    f.form.edSpeed->setText(text);
    f.key(Qt::Key_Tab);
    QCOMPARE(f.takeReceived(), speed < 0 ? QStringList() : speeds({speed}));
    QCOMPARE(QApplication::focusWidget(), f.form.buStop);
}

void TestMainFormDriving::direction_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("storedStop"); // last report speed 0, thumb moved since
    QTest::newRow(">") << "buForward" << 1 << false;
    QTest::newRow("<") << "buReverse" << 2 << false;
    QTest::newRow("<|>") << "buDirectionReverse" << 3 << false;
    QTest::newRow("> after speed 0") << "buForward" << 1 << true;
    QTest::newRow("<|> after speed 0") << "buDirectionReverse" << 3 << true;
}

void TestMainFormDriving::direction() {
    QFETCH(QString, button);
    QFETCH(int, value);
    QFETCH(bool, storedStop);
    FormFixture f;
    QVERIFY(selected(f));
    if (storedStop) {
        f.sim.setAnswering(false);
        // Sends speed 700, which is discarded below. The stored position remains 1000, so the
        // button's return to 1000 later counts as no change.
        f.form.tbSpeed->SetPosition(300);
        f.takeReceived();
        QCOMPARE(f.form.tbSpeedOldPosition(), 1000);
    } else {
        f.sim.driveSpeed(Loco, 700);
        QVERIFY(f.settle());
        QCOMPARE(f.form.tbSpeed->Position(), 300);
    }
    // The buttons are found by object name, so the names in the data rows must match those in the
    // form.
    f.click(f.form.findChild<QWidget*>(button));
    QCOMPARE(f.form.tbSpeed->Position(), 1000);
    const QStringList direction{directionSet(Loco, value)};
    // The stop goes out before the direction. It is left out when the stored position is already
    // 1000, even though the thumb stood at 300.
    QCOMPARE(f.takeReceived(), storedStop ? direction : speeds({0}) + direction);
}

void TestMainFormDriving::functionClick() {
    // A click sends once; the unit's answer finds the box in that state.
    FormFixture f;
    QVERIFY(selected(f));
    TCheckBox* f3 = f.form.cbFxx[3];
    f.click(f3);
    QVERIFY(f3->isChecked());
    QCOMPARE(f.takeReceived(), QStringList{functionSet(Loco, 3, true)});
    QVERIFY(f.sim.loco(Loco).functions[3]);
    f.click(f3);
    QVERIFY(!f3->isChecked());
    QCOMPARE(f.takeReceived(), QStringList{functionSet(Loco, 3, false)});
    f.click(f.form.cbFxx[28]);
    // Written out in bytes as a check independent of functionSet: 00 00 C0 03 is the locomotive,
    // 1C is function 28 and 01 is on.
    QCOMPARE(f.takeReceived(), QStringList{"00 0C 03 00 06 00 00 C0 03 1C 01 00 00"});
}

void TestMainFormDriving::clickWhileSpeedFieldFocused_data() {
    QTest::addColumn<QString>("target");
    QTest::newRow(">") << "buForward";
    QTest::newRow("<") << "buReverse";
    QTest::newRow("<|>") << "buDirectionReverse";
    QTest::newRow("F3") << "cbF03";
    QTest::newRow("G O") << "buGO";
}

void TestMainFormDriving::clickWhileSpeedFieldFocused() {
    // Only the field is applied: its leave handler moves the focus to STOP, and the press on
    // the target is dropped.
    QFETCH(QString, target);
    FormFixture f;
    QVERIFY(selected(f));
    f.click(f.form.edSpeed);
    f.form.edSpeed->setText(QStringLiteral("250"));
    f.click(f.form.findChild<QWidget*>(target));
    QCOMPARE(f.takeReceived(), speeds({250}));
    QCOMPARE(QApplication::focusWidget(), f.form.buStop);
    QVERIFY(!f.form.cbFxx[3]->isChecked());
    // 1000 - 250: a direction button that had taken the click would have put the thumb at 1000.
    QCOMPARE(f.form.tbSpeed->Position(), 750);
}

// Widgets and keyboard focus need a QApplication, which the guiless variant of this macro does not
// create.
QTEST_MAIN(TestMainFormDriving)
#include "tst_mainform_driving.moc"
