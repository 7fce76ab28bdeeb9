// SPDX-License-Identifier: GPL-3.0-or-later
// The unit's speed, direction and function reports for the selected locomotive, and what the
// window sends back, against the simulated unit over loopback UDP.
#include "FormFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace velloran;
using namespace velloran::test;

namespace {
constexpr std::uint16_t Loco = 0xC003; // DCC 3
} // namespace

class TestMainFormReports : public QObject {
    Q_OBJECT
private slots:
    void speed_data();
    void speed();
    void direction_data();
    void direction();
    void function_data();
    void function();
    void mm2ByLowHalf();
    void duringAccept();
    void otherController();
    void fastControllerElsewhere_data();
    void fastControllerElsewhere();
    void matchedWithoutSelection();
};

void TestMainFormReports::speed_data() {
    // Before each row the unit reported speed 300 (thumb at 700) or, with "top", 1000.
    QTest::addColumn<bool>("top");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("position");
    QTest::addColumn<QStringList>("sent");
    QTest::newRow("speed 500") << false << "00 09 03 00 06 00 00 C0 03 01 F4 00 00"
                               << "500" << 500 << QStringList();
    QTest::newRow("upper UID ignored") << false << "00 09 03 00 06 FF FF C0 03 00 64 00 00"
                                       << "100" << 900 << QStringList();
    QTest::newRow("DLC 4") << false << "00 09 03 00 04 00 00 C0 03 01 F4 00 00"
                           << "0" << 1000 << QStringList();
    QTest::newRow("DLC 5") << false << "00 09 03 00 05 00 00 C0 03 01 F4 00 00"
                           << "300" << 700 << QStringList();
    QTest::newRow("another locomotive") << false << "00 09 03 00 06 00 00 C0 04 01 F4 00 00"
                                        << "300" << 700 << QStringList();
    QTest::newRow("same speed") << false << "00 09 03 00 06 00 00 C0 03 01 2C 00 00"
                                << "300" << 700 << QStringList();
    QTest::newRow("above 1000") << false << "00 09 03 00 06 00 00 C0 03 04 B0 00 00"
                                << "1200" << 0 << QStringList{speedSet(Loco, 1000)};
    QTest::newRow("above 1000, thumb at the top")
        << true << "00 09 03 00 06 00 00 C0 03 04 B0 00 00"
        << "1200" << 0 << QStringList();
    QTest::newRow("65535") << false << "00 09 03 00 06 00 00 C0 03 FF FF 00 00"
                           << "65535" << 0 << QStringList{speedSet(Loco, 1000)};
}

void TestMainFormReports::speed() {
    QFETCH(bool, top);
    QFETCH(QString, report);
    QFETCH(QString, field);
    QFETCH(int, position);
    QFETCH(QStringList, sent);
    FormFixture f;
    QVERIFY(f.selectLoco(Dcc, 3));
    f.sim.setAnswering(false); // what the window sends is its own reaction only
    f.sim.driveSpeed(Loco, top ? 1000 : 300);
    QVERIFY(f.settle());
    QCOMPARE(f.form.tbSpeed->Position(), top ? 0 : 700);

    f.sim.send(frameOf(report));
    QVERIFY(f.settle());
    QCOMPARE(f.form.edSpeed->text(), field);
    QCOMPARE(f.form.tbSpeed->Position(), position);
    QCOMPARE(f.takeReceived(), sent);
}

void TestMainFormReports::direction_data() {
    // Before each row the unit reported forward (">>").
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("reverse");
    QTest::addColumn<QString>("forward");
    QTest::newRow("none") << "00 0B 03 00 05 00 00 C0 03 00 00 00 00"
                          << "<"
                          << ">";
    QTest::newRow("forward") << "00 0B 03 00 05 00 00 C0 03 01 00 00 00"
                             << "<"
                             << ">>";
    QTest::newRow("backward") << "00 0B 03 00 05 00 00 C0 03 02 00 00 00"
                              << "<<"
                              << ">";
    QTest::newRow("value 3") << "00 0B 03 00 05 00 00 C0 03 03 00 00 00"
                             << "<"
                             << ">>";
    QTest::newRow("DLC 4") << "00 0B 03 00 04 00 00 C0 03 02 00 00 00"
                           << "<"
                           << ">>";
    QTest::newRow("DLC 6") << "00 0B 03 00 06 00 00 C0 03 02 00 00 00"
                           << "<"
                           << ">>";
    QTest::newRow("another locomotive") << "00 0B 03 00 05 00 00 40 03 02 00 00 00"
                                        << "<"
                                        << ">>";
}

void TestMainFormReports::direction() {
    QFETCH(QString, report);
    QFETCH(QString, reverse);
    QFETCH(QString, forward);
    FormFixture f;
    QVERIFY(f.selectLoco(Dcc, 3)); // the unit answered its direction query: forward
    QCOMPARE(f.form.buForward->text(), QStringLiteral(">>"));
    QCOMPARE(f.form.buReverse->text(), QStringLiteral("<"));
    f.sim.send(frameOf(report));
    QVERIFY(f.settle());
    QCOMPARE(f.form.buReverse->text(), reverse);
    QCOMPARE(f.form.buForward->text(), forward);
    QCOMPARE(f.form.buDirectionReverse->text(), QStringLiteral("<|>"));
    QCOMPARE(f.takeReceived(), QStringList());
}

void TestMainFormReports::function_data() {
    QTest::addColumn<bool>("before"); // F5 checked before the report
    QTest::addColumn<QString>("report");
    QTest::addColumn<int>("box");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QStringList>("sent");
    QTest::newRow("F5 on") << false << "00 0D 03 00 06 00 00 C0 03 05 01 00 00" << 5 << true
                           << QStringList{functionSet(Loco, 5, true)};
    QTest::newRow("F5 off") << true << "00 0D 03 00 06 00 00 C0 03 05 00 00 00" << 5 << false
                            << QStringList{functionSet(Loco, 5, false)};
    QTest::newRow("F5 value 2 is off") << true << "00 0D 03 00 06 00 00 C0 03 05 02 00 00" << 5
                                       << false << QStringList{functionSet(Loco, 5, false)};
    QTest::newRow("F5 on again") << true << "00 0D 03 00 06 00 00 C0 03 05 01 00 00" << 5 << true
                                 << QStringList();
    QTest::newRow("disabled F30") << false << "00 0D 03 00 06 00 00 C0 03 1E 01 00 00" << 30 << true
                                  << QStringList{functionSet(Loco, 30, true)};
    QTest::newRow("DLC 5") << false << "00 0D 03 00 05 00 00 C0 03 05 01 00 00" << 5 << false
                           << QStringList();
    QTest::newRow("another locomotive")
        << false << "00 0D 03 00 06 00 00 00 03 05 01 00 00" << 5 << false << QStringList();
    QTest::newRow("function 32") << false << "00 0D 03 00 06 00 00 C0 03 20 01 00 00" << -1 << false
                                 << QStringList();
    QTest::newRow("function 255") << false << "00 0D 03 00 06 00 00 C0 03 FF 01 00 00" << -1
                                  << false << QStringList();
}

void TestMainFormReports::function() {
    QFETCH(bool, before);
    QFETCH(QString, report);
    QFETCH(int, box);
    QFETCH(bool, checked);
    QFETCH(QStringList, sent);
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(f.selectLoco(Dcc, 3));
    if (before) {
        f.click(w.cbFxx[5]);
        f.takeReceived();
    }
    std::array<bool, 32> states{};
    for (std::size_t n = 0; n < 32; ++n)
        states[n] = w.cbFxx[n]->isChecked();

    // The unit answers what the window sends back, and the exchange ends there.
    f.sim.send(frameOf(report));
    QVERIFY(f.settle());
    QCOMPARE(f.takeReceived(), sent);
    if (box >= 0)
        states[static_cast<std::size_t>(box)] = checked;
    for (std::size_t n = 0; n < 32; ++n)
        QCOMPARE(w.cbFxx[n]->isChecked(), states[n]);
}

void TestMainFormReports::mm2ByLowHalf() {
    // MM2 3 is matched by bytes 5..8 = 00 01 00 03: only the low half counts.
    FormFixture f;
    QVERIFY(f.selectLoco(Mm2, 3));
    f.sim.send(frameOf("00 09 03 00 06 00 01 00 03 00 64 00 00"));
    f.sim.send(frameOf("00 0D 03 00 06 00 01 00 03 02 01 00 00"));
    QVERIFY(f.settle());
    QCOMPARE(f.form.edSpeed->text(), QStringLiteral("100"));
    QVERIFY(f.form.cbFxx[2]->isChecked());
    QCOMPARE(f.takeReceived(), QStringList{functionSet(0x0003, 2, true)});
}

void TestMainFormReports::duringAccept() {
    // The unit knows the locomotive already: its answers come in while the queries are still
    // going out; each is applied, and a function found on is sent back once, after its query.
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(f.discover());
    f.sim.driveSpeed(Loco, 400);
    f.sim.driveDirection(Loco, 2); // also reports speed 0
    f.sim.driveSpeed(Loco, 400);
    f.sim.driveFunction(Loco, 2, true);
    f.sim.driveFunction(Loco, 17, true);
    QVERIFY(f.settle());
    QCOMPARE(w.edSpeed->text(), QStringLiteral("0")); // not for the window yet

    f.form.rgProtocol->SetItemIndex(Dcc);
    f.type(QStringLiteral("3"));
    f.key(Qt::Key_Tab);
    const QStringList got = f.takeReceived();
    QStringList queries = got;
    queries.removeAll(functionSet(Loco, 2, true));
    queries.removeAll(functionSet(Loco, 17, true));
    QCOMPARE(queries, acceptQueries(Loco, 28));
    QCOMPARE(got.size(), queries.size() + 2);
    QVERIFY(got.indexOf(functionSet(Loco, 2, true)) > got.indexOf(functionQuery(Loco, 2)));
    QVERIFY(got.indexOf(functionSet(Loco, 17, true)) > got.indexOf(functionQuery(Loco, 17)));
    QCOMPARE(w.edSpeed->text(), QStringLiteral("400"));
    QCOMPARE(w.tbSpeed->Position(), 600);
    QCOMPARE(w.tbSpeedOldPosition(), 600);
    QCOMPARE(w.buReverse->text(), QStringLiteral("<<"));
    QVERIFY(w.cbFxx[2]->isChecked());
    QVERIFY(w.cbFxx[17]->isChecked());
    QCOMPARE(QApplication::focusWidget(), w.buStop);
}

void TestMainFormReports::otherController() {
    // Another controller drives the locomotive: the window follows, and sends back only the
    // function it sees change.
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(f.selectLoco(Dcc, 3));
    f.sim.driveSpeed(Loco, 250);
    QTRY_COMPARE(w.edSpeed->text(), QStringLiteral("250"));
    QCOMPARE(w.tbSpeed->Position(), 750);
    f.sim.driveDirection(Loco, 2);
    QTRY_COMPARE(w.buReverse->text(), QStringLiteral("<<"));
    QCOMPARE(w.buForward->text(), QStringLiteral(">"));
    QTRY_COMPARE(w.edSpeed->text(), QStringLiteral("0"));
    f.sim.driveFunction(Loco, 7, true);
    f.sim.driveSpeed(0xC004, 900);
    f.sim.driveFunction(0xC004, 8, true);
    QVERIFY(f.settle());
    QVERIFY(w.cbFxx[7]->isChecked());
    QVERIFY(!w.cbFxx[8]->isChecked());
    QCOMPARE(w.edSpeed->text(), QStringLiteral("0"));
    QCOMPARE(f.takeReceived(), QStringList{functionSet(Loco, 7, true)});
}

void TestMainFormReports::fastControllerElsewhere_data() {
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("changes");
    QTest::newRow("F5, 2,000 changes") << 5 << 2000;
    QTest::newRow("speed, 2,000 changes") << -1 << 2000;
}

void TestMainFormReports::fastControllerElsewhere() {
    // Another controller changes a function (or the speed) back and forth as fast as the unit
    // goes, each change reported by a unit that answers every command at once: every change is
    // shown, a function's sent back once (the unit's answer to that changes nothing), none is
    // hidden as an answer of ours, however often the same value comes back.
    QFETCH(int, function);
    QFETCH(int, changes);
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(f.selectLoco(Dcc, 3));
    if (function < 0) {
        // The user's own speeds first, answered: later reports of the same values are news.
        QVERIFY(Guard([&] {
            w.SendSpeed(300);
            w.SendSpeed(0);
        }));
        QCOMPARE(f.takeReceived(), (QStringList{speedSet(Loco, 300), speedSet(Loco, 0)}));
    }
    // Waits for the window's thread to take what arrives (woken by the socket), not for a time.
    const auto waitFor = [&](const std::function<bool()>& done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < TimeoutMs) {
            QTimer wake;
            wake.start(20);
            QEventLoop().processEvents(QEventLoop::WaitForMoreEvents);
        }
        return done();
    };
    QStringList expected;
    for (int i = 0; i < changes; ++i) {
        const bool on = i % 2 == 0;
        const int speed = on ? 300 : 0;
        const std::size_t answered = f.sim.sentCount() + (function >= 0 ? 2 : 1);
        if (function >= 0) {
            f.sim.driveFunction(Loco, function, on);
            expected << functionSet(Loco, function, on);
        } else {
            f.sim.driveSpeed(Loco, speed);
        }
        QVERIFY2(waitFor([&] {
                     return f.sim.sentCount() >= answered &&
                            w.datagramsHandled() == f.sim.sentCount();
                 }),
                 qPrintable(QStringLiteral("change %1 not shown").arg(i)));
        if (function >= 0)
            QCOMPARE(w.cbFxx[std::size_t(function)]->isChecked(), on);
        else
            QCOMPARE(w.edSpeed->text(), QString::number(speed));
    }
    QCOMPARE(f.takeReceived(), expected);
    QCOMPARE(w.ownCommands().waiting(), std::size_t(0));
}

void TestMainFormReports::matchedWithoutSelection() {
    // Reports are matched against Addr, selected or not: with none accepted yet, UID 0.
    FormFixture f;
    QVERIFY(f.discover());
    f.sim.send(frameOf("00 09 03 00 06 00 00 00 00 00 2A 00 00"));
    QVERIFY(f.settle());
    QCOMPARE(f.form.edSpeed->text(), QStringLiteral("42"));
    QCOMPARE(f.form.tbSpeed->Position(), 958);
    QCOMPARE(f.takeReceived(), QStringList());
}

QTEST_MAIN(TestMainFormReports)
#include "tst_mainform_reports.moc"
