// SPDX-License-Identifier: GPL-3.0-or-later
// The central unit's address (found or typed), track power with GO and STOP, and the system
// reports shown in the status lamp and label, against the simulated unit over loopback UDP.
#include "FormFixture.h"
#include "Wine.h"

#include <QApplication>
#include <QTest>

using namespace velloran;
using namespace velloran::test;

Q_DECLARE_METATYPE(velloran::LampState)

namespace {
std::vector<std::uint8_t> datagram(int size, std::uint8_t fill = 0) {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(size), fill);
}

QString systemReport(std::uint8_t sub, std::uint16_t uid = 0, std::uint8_t dlc = 5) {
    CanFrame f = FrameStop;
    f[1] = 0x01;
    f[4] = dlc;
    f.setUidLow(static_cast<std::uint8_t>(uid >> 8), static_cast<std::uint8_t>(uid & 0xFF));
    f[9] = sub;
    return hexOf(f);
}

bool selectionGroupEnabled(const TMainForm& w, bool on) {
    for (QWidget* c : {static_cast<QWidget*>(w.rgProtocol), static_cast<QWidget*>(w.edAddr),
                       static_cast<QWidget*>(w.buGO), static_cast<QWidget*>(w.buStop)})
        if (c->isEnabled() != on)
            return false;
    return true;
}

bool locomotiveGroupOff(const TMainForm& w) {
    for (QWidget* c :
         {static_cast<QWidget*>(w.tbSpeed), static_cast<QWidget*>(w.edSpeed),
          static_cast<QWidget*>(w.buReverse), static_cast<QWidget*>(w.buDirectionReverse),
          static_cast<QWidget*>(w.buForward)})
        if (c->isEnabled())
            return false;
    for (const TCheckBox* box : w.cbFxx)
        if (box->isEnabled())
            return false;
    return true;
}

// Clears "Auto", types text into the address field and leaves it by Tab.
void typeAddress(FormFixture& f, const QString& text) {
    if (f.form.cbCS2IP->isChecked())
        f.click(f.form.cbCS2IP);
    f.click(f.form.EdCS2IP);
    f.form.EdCS2IP->clear();
    f.type(text);
    f.key(Qt::Key_Tab);
}

const QColor White(0xFF, 0xFF, 0xFF);
const QColor Purple(0x80, 0x00, 0x80);
const QColor Red(0xFF, 0x00, 0x00);
const QColor Green(0x00, 0x80, 0x00);
const QColor MoneyGreen(0xC0, 0xDC, 0xC0);
} // namespace

class TestMainFormPower : public QObject {
    Q_OBJECT
private slots:
    void discovery_data();
    void discovery();
    void lamp_data();
    void lamp();
    void redOverGreen();
    void systemReports_data();
    void systemReports();
    void haltWithStoredStop();
    void goAndStop();
    void autoAgain();
    void typedAddress_data();
    void typedAddress();
    void invalidAddressKeepsHandlingFrames();
    void otherSendersDropped_data();
    void otherSendersDropped();
    void noAddressNoReports();
};

void TestMainFormPower::discovery_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("announcement") << QByteArray::fromHex("0030030000000000000000000000");
    QTest::newRow("zeros") << QByteArray(13, '\0');
    QTest::newRow("all ones") << QByteArray(13, '\xFF');
    QTest::newRow("speed report of a stranger")
        << QByteArray::fromHex("00090300060000c07f01f40000");
}

void TestMainFormPower::discovery() {
    QFETCH(QByteArray, frame);
    FormFixture f;
    TMainForm& w = f.form;

    // Datagrams of any other length change nothing.
    for (int size : {1, 12, 14, 100, 8192})
        f.sendRaw(datagram(size, 0x01));
    QVERIFY(f.settle());
    QCOMPARE(w.datagramsHandled(), std::size_t{5});
    QVERIFY(!w.CS2_IP_Got());
    QCOMPARE(w.EdCS2IP->text(), QStringLiteral("192.168.0.0"));
    QVERIFY(selectionGroupEnabled(w, false));

    // Any 13-byte datagram unlocks the window and names the unit.
    f.sendRaw(std::vector<std::uint8_t>(frame.begin(), frame.begin() + 13));
    QVERIFY(f.settle());
    QVERIFY(w.CS2_IP_Got());
    QCOMPARE(w.CS2_IP(), QStringLiteral("127.0.0.1"));
    QCOMPARE(w.EdCS2IP->text(), QStringLiteral("127.0.0.1"));
    QVERIFY(!w.EdCS2IP->isEnabled());
    QVERIFY(selectionGroupEnabled(w, true));
    QVERIFY(locomotiveGroupOff(w));
    QCOMPARE(QApplication::focusWidget(), w.rgProtocol->Item(0));
    QCOMPARE(f.takeReceived(), QStringList());
    QVERIFY(f.boxes.empty());
}

void TestMainFormPower::lamp_data() {
    QTest::addColumn<int>("sub");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QColor>("outline");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<LampState>("state");
    QTest::newRow("stop") << 0x00 << "Stop" << Purple << Red << LampState::Stop;
    QTest::newRow("go") << 0x01 << "Go" << Green << MoneyGreen << LampState::Go;
    QTest::newRow("overload") << 0x0A << "Surcharge" << Purple << Red << LampState::Overload;
}

void TestMainFormPower::lamp() {
    QFETCH(int, sub);
    QFETCH(QString, label);
    QFETCH(QColor, outline);
    QFETCH(QColor, fill);
    QFETCH(LampState, state);
    FormFixture f;
    QVERIFY(f.discover());
    QCOMPARE(f.form.lampState(), LampState::None);
    // The state shown is told as a value, after the lamp shows it.
    std::vector<LampState> told;
    f.form.OnStateShown = [&](LampState shown) {
        QCOMPARE(f.form.lbStatus->text(), label);
        told.push_back(shown);
    };
    f.sim.send(frameOf(systemReport(static_cast<std::uint8_t>(sub))));
    QVERIFY(f.settle());
    QCOMPARE(f.form.lbStatus->text(), label);
    QCOMPARE(f.form.lampState(), state);
    QCOMPARE(told, std::vector<LampState>{state});

    // A circle inscribed in (1, 1)-(15, 15) on a white 16 x 16 surface.
    const QImage canvas = f.form.imStatus->Canvas();
    QCOMPARE(canvas.size(), QSize(16, 16));
    auto at = [&canvas](int x, int y) { return QColor(canvas.pixel(x, y)); };
    for (int i = 0; i < 16; ++i) {
        QCOMPARE(at(i, 0), White);
        QCOMPARE(at(0, i), White);
        QCOMPARE(at(i, 15), White);
        QCOMPARE(at(15, i), White);
    }
    for (QPoint corner : {QPoint(1, 1), QPoint(14, 1), QPoint(1, 14), QPoint(14, 14)})
        QCOMPARE(at(corner.x(), corner.y()), White);
    for (QPoint edge : {QPoint(7, 1), QPoint(1, 7), QPoint(14, 8), QPoint(8, 14)})
        QCOMPARE(at(edge.x(), edge.y()), outline);
    for (QPoint inside : {QPoint(7, 7), QPoint(4, 8), QPoint(11, 6), QPoint(8, 3)})
        QCOMPARE(at(inside.x(), inside.y()), fill);
    QCOMPARE(f.takeReceived(), QStringList());
}

void TestMainFormPower::redOverGreen() {
    FormFixture f;
    QVERIFY(f.discover());
    f.sim.reportPower(true);
    QTRY_COMPARE(f.form.lbStatus->text(), QStringLiteral("Go"));
    f.sim.reportPower(false);
    QTRY_COMPARE(f.form.lbStatus->text(), QStringLiteral("Stop"));
    const QImage canvas = f.form.imStatus->Canvas();
    int red = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const QColor c(canvas.pixel(x, y));
            QVERIFY2(c != Green && c != MoneyGreen,
                     qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            red += c == Red;
        }
    QVERIFY(red > 100);
}

void TestMainFormPower::systemReports_data() {
    // With DCC 3 selected and driven at speed 300 (thumb at 700).
    QTest::addColumn<QString>("report");
    QTest::addColumn<bool>("halts");
    QTest::newRow("halt of every locomotive") << systemReport(0x02, 0) << true;
    QTest::newRow("halt, DLC not looked at") << systemReport(0x02, 0, 4) << true;
    QTest::newRow("halt naming a locomotive") << systemReport(0x02, 0xC003) << false;
    QTest::newRow("emergency stop of the locomotive") << systemReport(0x03, 0xC003) << true;
    QTest::newRow("emergency stop, upper UID ignored")
        << "00 01 03 00 05 12 34 C0 03 03 00 00 00" << true;
    QTest::newRow("emergency stop of another") << systemReport(0x03, 0xC004) << false;
    QTest::newRow("emergency stop of every") << systemReport(0x03, 0) << false;
    QTest::newRow("sub-command 04") << systemReport(0x04, 0) << false;
    QTest::newRow("sub-command 04 for the locomotive") << systemReport(0x04, 0xC003) << false;
}

void TestMainFormPower::systemReports() {
    QFETCH(QString, report);
    QFETCH(bool, halts);
    FormFixture f;
    QVERIFY(f.selectLoco(Dcc, 3));
    f.sim.driveSpeed(0xC003, 300);
    QVERIFY(f.settle());
    QCOMPARE(f.form.tbSpeed->Position(), 700);
    QCOMPARE(f.form.edSpeed->text(), QStringLiteral("300"));
    QCOMPARE(f.takeReceived(), QStringList());

    f.sim.send(frameOf(report));
    QVERIFY(f.settle());
    QCOMPARE(f.form.tbSpeed->Position(), halts ? 1000 : 700);
    QCOMPARE(f.form.edSpeed->text(), QString::fromLatin1(halts ? "0" : "300"));
    // Moving the thumb to the bottom sends speed 0 to the locomotive; the unit's answer then
    // finds the thumb there.
    QCOMPARE(f.takeReceived(), halts ? QStringList{speedSet(0xC003, 0)} : QStringList());
    QCOMPARE(f.form.lbStatus->text(), QString());
}

void TestMainFormPower::haltWithStoredStop() {
    // The last report was speed 0 (stored position 1000) but the thumb is elsewhere: the halt
    // moves it back to 1000 without sending.
    FormFixture f;
    QVERIFY(f.selectLoco(Dcc, 3));
    QCOMPARE(f.form.tbSpeedOldPosition(), 1000);
    f.sim.setAnswering(false);
    f.form.tbSpeed->SetPosition(600);
    QCOMPARE(f.takeReceived(), QStringList{speedSet(0xC003, 400)});
    f.sim.reportHalt(0);
    QVERIFY(f.settle());
    QCOMPARE(f.form.tbSpeed->Position(), 1000);
    QCOMPARE(f.form.edSpeed->text(), QStringLiteral("0"));
    QCOMPARE(f.takeReceived(), QStringList());
}

void TestMainFormPower::goAndStop() {
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(f.discover());
    f.sim.setAnswering(false);
    const QString go = hexOf(FrameGo);
    const QString stop = hexOf(FrameStop);

    // By mouse, no locomotive selected; the buttons do not change the lamp.
    f.click(w.buGO);
    QCOMPARE(f.takeReceived(), QStringList{go});
    QCOMPARE(QApplication::focusWidget(), w.buStop);
    QCOMPARE(w.lbStatus->text(), QString());
    QVERIFY(w.imStatus->Canvas().isNull());

    // Enter clicks the focused button, and the focus goes to the other one.
    f.key(Qt::Key_Return);
    QCOMPARE(f.takeReceived(), QStringList{stop});
    QCOMPARE(QApplication::focusWidget(), w.buGO);
    f.key(Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(f.takeReceived(), QStringList{go});
    QCOMPARE(QApplication::focusWidget(), w.buStop);

    f.click(w.buStop);
    QCOMPARE(f.takeReceived(), QStringList{stop});
    QCOMPARE(QApplication::focusWidget(), w.buGO);
    QCOMPARE(w.lbStatus->text(), QString());

    // Only the unit's response lights the lamp.
    f.sim.setAnswering(true);
    f.click(w.buStop);
    f.click(w.buGO);
    QCOMPARE(f.takeReceived(), (QStringList{stop, go}));
    QCOMPARE(w.lbStatus->text(), QStringLiteral("Go"));
    QCOMPARE(QColor(w.imStatus->Canvas().pixel(7, 7)), MoneyGreen);
}

void TestMainFormPower::autoAgain() {
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(f.selectLoco(Dcc, 3));

    // Clearing "Auto" only opens the field; the address stays in use.
    f.click(w.cbCS2IP);
    QVERIFY(!w.cbCS2IP->isChecked());
    QVERIFY(w.EdCS2IP->isEnabled());
    QVERIFY(w.CS2_IP_Got());
    QVERIFY(w.AddrValid());
    QVERIFY(selectionGroupEnabled(w, true));
    QVERIFY(w.buForward->isEnabled());

    // Checking it again forgets the address and locks the window; the locomotive's fields stay.
    f.click(w.cbCS2IP);
    QVERIFY(w.cbCS2IP->isChecked());
    QVERIFY(!w.EdCS2IP->isEnabled());
    QCOMPARE(w.EdCS2IP->text(), QStringLiteral("0.0.0.0"));
    QCOMPARE(w.CS2_IP(), QString());
    QVERIFY(!w.CS2_IP_Got());
    QVERIFY(!w.AddrValid());
    QCOMPARE(w.Addr(), 0xC003);
    QCOMPARE(w.edAddr->text(), QStringLiteral("3"));
    QVERIFY(selectionGroupEnabled(w, false));
    QVERIFY(locomotiveGroupOff(w));
    f.click(w.buGO);
    f.click(w.buForward);
    QCOMPARE(f.takeReceived(), QStringList());

    // The next frame's sender is the address, even one that is not the unit; from then on
    // the unit's own reports are not applied.
    f.sendFrom(OtherLoopback, bytesOf(systemReport(0x01)));
    QVERIFY(f.settle());
    QVERIFY(w.CS2_IP_Got());
    const bool wine = test::BindsOtherLoopbackAsAny(); // the other sender is 127.0.0.1 there
    if (wine)
        QEXPECT_FAIL("", test::WineBindsOtherLoopback, Continue);
    QCOMPARE(w.CS2_IP(), QStringLiteral("127.0.0.2"));
    if (wine)
        QEXPECT_FAIL("", test::WineBindsOtherLoopback, Continue);
    QCOMPARE(w.EdCS2IP->text(), QStringLiteral("127.0.0.2"));
    QCOMPARE(w.lbStatus->text(), QStringLiteral("Go"));
    QVERIFY(selectionGroupEnabled(w, true));
    QCOMPARE(QApplication::focusWidget(), w.rgProtocol->Item(0));
    f.sim.reportPower(false);
    QVERIFY(f.settle());
    if (wine)
        QEXPECT_FAIL("", test::WineBindsOtherLoopback, Continue);
    QCOMPARE(w.lbStatus->text(), QStringLiteral("Go"));
}

void TestMainFormPower::typedAddress_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("canonical"); // empty: invalid
    QTest::newRow("plain") << "127.0.0.1"
                           << "127.0.0.1";
    QTest::newRow("leading blank") << " 127.0.0.1"
                                   << "127.0.0.1";
    QTest::newRow("one trailing dot") << "127.0.0.1."
                                      << "127.0.0.1";
    QTest::newRow("hexadecimal part") << "0x7F.0.0.1"
                                      << "127.0.0.1";
    QTest::newRow("octal parts") << "127.000.0.010"
                                 << "127.0.0.8";
    QTest::newRow("not octal") << "127.0.0.019"
                               << "127.0.0.19";
    QTest::newRow("plus sign") << "127.0.0.+3"
                               << "127.0.0.3";
    QTest::newRow("trailing blank") << "127.0.0.1 "
                                    << "";
    QTest::newRow("three parts") << "127.0.1"
                                 << "";
    QTest::newRow("five parts") << "127.0.0.1.2"
                                << "";
    QTest::newRow("two trailing dots") << "127.0.0.1.."
                                       << "";
    QTest::newRow("part too big") << "127.0.0.256"
                                  << "";
    QTest::newRow("letters") << "localhost"
                             << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestMainFormPower::typedAddress() {
    QFETCH(QString, text);
    QFETCH(QString, canonical);
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(f.discover());

    // Frames to a canonical address other than the unit's go to a socket of the test there,
    // on the unit's port.
    std::unique_ptr<UdpSocket> peer;
    if (!canonical.isEmpty() && canonical != QLatin1String("127.0.0.1")) {
        // Under Wine that bind is one on 0.0.0.0, which the unit's port on 127.0.0.1 refuses.
        if (test::BindsOtherLoopbackAsAny())
            QSKIP(test::WineBindsOtherLoopback);
        peer = std::make_unique<UdpSocket>();
        peer->bind(*ParseDottedIPv4(canonical.toStdString()), f.sim.listenPort());
    }

    typeAddress(f, text);
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    if (canonical.isEmpty()) {
        QCOMPARE(f.boxes.size(), std::size_t{1});
        QCOMPARE(f.boxes[0].title, QStringLiteral("Erreur"));
        QCOMPARE(f.boxes[0].text, QStringLiteral("L'adresse IP n'est pas valide!"));
        QCOMPARE(f.boxes[0].icon, QMessageBox::Critical);
        QVERIFY(!w.CS2_IP_Got());
        QCOMPARE(w.CS2_IP(), QStringLiteral("127.0.0.1")); // kept
        QVERIFY(selectionGroupEnabled(w, false));
        QCOMPARE(f.takeReceived(), QStringList());
        return;
    }
    QVERIFY(f.boxes.empty());
    QCOMPARE(w.EdCS2IP->text(), canonical);
    QCOMPARE(w.CS2_IP(), canonical);
    QVERIFY(w.CS2_IP_Got());
    QVERIFY(selectionGroupEnabled(w, true));
    QCOMPARE(QApplication::focusWidget(), w.rgProtocol->Item(0));

    f.click(w.buGO);
    if (!peer) {
        QCOMPARE(f.takeReceived(), QStringList{hexOf(FrameGo)});
    } else {
        QVERIFY(peer->waitReadable(TimeoutMs));
        std::vector<Datagram> got;
        peer->receiveWaiting(got, 8, 8192);
        QCOMPARE(got.size(), std::size_t{1});
        QCOMPARE(got[0].bytes,
                 std::vector<std::uint8_t>(FrameGo.bytes().begin(), FrameGo.bytes().end()));
    }
}

void TestMainFormPower::invalidAddressKeepsHandlingFrames() {
    // While the error box is open the unit's reports are still applied, and with the old
    // address kept the frames they cause still go to the unit.
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(f.selectLoco(Dcc, 3));
    bool whileOpen = false;
    f.onBox = [&](QMessageBox&) {
        f.sim.reportPower(true);
        f.sim.driveFunction(0xC003, 4, true);
        whileOpen = QTest::qWaitFor([&] { return w.cbFxx[4]->isChecked(); }, TimeoutMs) &&
                    f.settle() && w.lbStatus->text() == QLatin1String("Go");
    };
    typeAddress(f, QStringLiteral("127.0.0"));
    QTRY_COMPARE(f.boxes.size(), std::size_t{1});
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(whileOpen);
    QVERIFY(!w.CS2_IP_Got());
    QCOMPARE(f.takeReceived(), QStringList{functionSet(0xC003, 4, true)});

    // The field is the only tab stop left, so Tab stays there; a click elsewhere leaves it,
    // and a valid address unlocks the window again. The press on "Auto" is dropped, since
    // the focus went on to the protocol.
    f.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.form));
    QCOMPARE(QApplication::focusWidget(), w.EdCS2IP);
    w.EdCS2IP->clear();
    f.type(QStringLiteral("127.0.0.1"));
    f.key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.EdCS2IP);
    QVERIFY(!w.CS2_IP_Got());
    f.click(w.cbCS2IP);
    QVERIFY(w.CS2_IP_Got());
    QVERIFY(!w.cbCS2IP->isChecked());
    QCOMPARE(QApplication::focusWidget(), w.rgProtocol->Item(0));
    QVERIFY(selectionGroupEnabled(w, true));
    QCOMPARE(f.boxes.size(), std::size_t{1});
}

void TestMainFormPower::otherSendersDropped_data() {
    QTest::addColumn<QString>("report");
    QTest::newRow("go") << systemReport(0x01);
    QTest::newRow("halt") << systemReport(0x02);
    QTest::newRow("speed") << "00 09 03 00 06 00 00 C0 03 01 F4 00 00";
    QTest::newRow("direction") << "00 0B 03 00 05 00 00 C0 03 02 00 00 00";
    QTest::newRow("function") << "00 0D 03 00 06 00 00 C0 03 01 01 00 00";
}

void TestMainFormPower::otherSendersDropped() {
    QFETCH(QString, report);
    // Under Wine the other sender's datagrams come from 127.0.0.1, the unit's own address.
    if (test::BindsOtherLoopbackAsAny())
        QSKIP(test::WineBindsOtherLoopback);
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(f.selectLoco(Dcc, 3));
    f.sim.driveSpeed(0xC003, 300);
    QVERIFY(f.settle());
    f.takeReceived();
    auto state = [&w] {
        return QStringList{
            w.lbStatus->text(),  w.edSpeed->text(),   QString::number(w.tbSpeed->Position()),
            w.buReverse->text(), w.buForward->text(), QString::number(w.cbFxx[1]->isChecked())};
    };
    const QStringList before = state();

    f.sendFrom(OtherLoopback, bytesOf(report));
    QVERIFY(f.settle());
    QCOMPARE(state(), before);
    QCOMPARE(w.CS2_IP(), QStringLiteral("127.0.0.1"));
    QCOMPARE(f.takeReceived(), QStringList());

    // The same report from the unit is applied.
    f.sim.send(frameOf(report));
    QVERIFY(f.settle());
    QVERIFY(state() != before);
}

void TestMainFormPower::noAddressNoReports() {
    // "Auto" cleared before any address: nothing is known and every report is dropped.
    FormFixture f;
    TMainForm& w = f.form;
    f.click(w.cbCS2IP);
    QVERIFY(!w.cbCS2IP->isChecked());
    f.sim.reportPower(true);
    f.sim.announce();
    QVERIFY(f.settle());
    QVERIFY(!w.CS2_IP_Got());
    QCOMPARE(w.CS2_IP(), QString());
    QCOMPARE(w.lbStatus->text(), QString());
    QVERIFY(selectionGroupEnabled(w, false));

    // A typed address unlocks the window; from then on the unit's reports are applied. The
    // field is the only tab stop, so it is left by a click ("Auto", whose press is dropped).
    f.click(w.EdCS2IP);
    w.EdCS2IP->clear();
    f.type(QStringLiteral("127.0.0.1"));
    f.key(Qt::Key_Tab);
    QVERIFY(!w.CS2_IP_Got());
    f.click(w.cbCS2IP);
    QVERIFY(!w.cbCS2IP->isChecked());
    QVERIFY(w.CS2_IP_Got());
    QVERIFY(selectionGroupEnabled(w, true));
    QCOMPARE(QApplication::focusWidget(), w.rgProtocol->Item(0));
    f.sim.reportPower(true);
    QTRY_COMPARE(w.lbStatus->text(), QStringLiteral("Go"));
    QVERIFY(f.boxes.empty());
}

QTEST_MAIN(TestMainFormPower)
#include "tst_mainform_power.moc"
