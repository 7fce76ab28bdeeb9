// SPDX-License-Identifier: GPL-3.0-or-later
// The window under faults of the link: a port already taken, sends that fail (shown once, or
// dropped inside the report handler), datagrams of every wrong size or from another host,
// floods while a modal box is open, and closing while a peer floods the window's port.
// Real UDP on loopback only; the simulated unit on 127.0.0.1 is the peer.
#include "CanFrame.h"
#include "CentralUnit.h"
#include "ErrorBox.h"
#include "FormInput.h"
#include "SocketError.h"
#include "UMainForm.h"
#include "UdpSocket.h"
#include "Wine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace velloran;
using velloran::test::BoxWatcher;

namespace {

constexpr int TimeoutMs = 5000;
constexpr std::uint32_t Loopback = 0x7F000001;      // 127.0.0.1
constexpr std::uint32_t OtherLoopback = 0x7F000002; // 127.0.0.2
constexpr std::uint16_t Loco = 0xC003;              // DCC 3
const QString UnitAddress = QStringLiteral("127.0.0.1");

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const char* hex) {
    const QByteArray raw = QByteArray::fromHex(hex);
    return {raw.begin(), raw.end()};
}

// Reports as the unit sends them.
const Bytes PowerGo = bytesOf("00 01 03 00 05 00 00 00 00 01 00 00 00");
const Bytes PowerStop = bytesOf("00 01 03 00 05 00 00 00 00 00 00 00 00");
const Bytes Overload = bytesOf("00 01 03 00 06 00 00 00 00 0A 00 00 00");
const Bytes Function5On = bytesOf("00 0D 03 00 06 00 00 C0 03 05 01 00 00");
const Bytes Function5Off = bytesOf("00 0D 03 00 06 00 00 C0 03 05 00 00 00");
const Bytes Speed300 = bytesOf("00 09 03 00 06 00 00 C0 03 01 2C 00 00");
const Bytes Speed700 = bytesOf("00 09 03 00 06 00 00 C0 03 02 BC 00 00");

// A socket of the test on a loopback address, sending to the window.
void sendFrom(std::uint32_t address, std::uint16_t port, const Bytes& bytes) {
    UdpSocket socket;
    socket.bind(address, 0);
    socket.sendTo(bytes, Loopback, port);
}

// A peer that sends the given datagrams in turn, as fast as it can, from 127.0.0.1 until it is
// stopped (or after 20 s or 5 million datagrams at most).
class Flood {
public:
    Flood(std::uint16_t port, std::vector<Bytes> datagrams) : m_datagrams(std::move(datagrams)) {
        m_socket.bind(Loopback, 0);
        m_thread = std::thread([this, port] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            for (std::size_t i = 0; !m_stop && i < 5'000'000; ++i) {
                if (i % 1024 == 0 && std::chrono::steady_clock::now() > end)
                    break;
                m_socket.sendTo(m_datagrams[i % m_datagrams.size()], Loopback, port);
                ++m_sent;
            }
        });
    }
    ~Flood() { stop(); }
    void stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    std::size_t sent() const { return m_sent; }

private:
    std::vector<Bytes> m_datagrams;
    UdpSocket m_socket;
    std::atomic<bool> m_stop{false};
    std::atomic<std::size_t> m_sent{0};
    std::thread m_thread;
};

// The simulated unit on 127.0.0.1 (free port, answering, no announcements of its own) and a
// shown window listening on 127.0.0.1 (free port). The window's commands go to the unit, or,
// with sendsFail, to port 0, where every send fails ("Argument incorrect.").
struct Rig {
    explicit Rig(bool sendsFail = false)
        : sim(unitConfig()), form(std::make_unique<TMainForm>(LinkConfig{
                                 Loopback, 0, sendsFail ? std::uint16_t{0} : sim.listenPort()})) {
        sim.setTarget(Loopback, form->listenPort());
        sim.start();
        form->show();
        if (!QTest::qWaitForWindowActive(form.get()))
            qWarning("the window is not active");
    }

    static sim::UnitConfig unitConfig() {
        sim::UnitConfig config;
        config.listenPort = 0;
        config.targetPort = 9; // the window's port, once it exists
        config.announceMs = -1;
        return config;
    }

    [[nodiscard]] bool discover() {
        sim.announce();
        return QTest::qWaitFor([this] { return form->CS2_IP_Got(); }, TimeoutMs);
    }

    // DCC 3 typed into the address field, which is then left by Tab.
    void typeLoco() {
        form->rgProtocol->SetItemIndex(1);
        Guard([this] { FocusControl(form->edAddr); });
        form->edAddr->clear();
        QTest::keyClick(form->windowHandle(), '3');
        QTest::keyClick(form->windowHandle(), Qt::Key_Tab);
    }

    // DCC 3 selected and every answer of the unit applied.
    [[nodiscard]] bool selectLoco() {
        typeLoco();
        return form->AddrValid() && form->Addr() == Loco && settle();
    }

    // Every frame the window sent has reached the unit, and every frame of the unit has been
    // through the window's report handler (extra: datagrams of the test that reach the handler).
    [[nodiscard]] bool settle(std::size_t extra = 0) {
        return QTest::qWaitFor(
            [&] {
                return sim.receivedCount() == form->framesSent() &&
                       form->datagramsHandled() == sim.sentCount() + extra;
            },
            TimeoutMs);
    }

    // Auto off, the address typed into its field, the field left.
    void setAddress(const QString& text) {
        form->cbCS2IP->SetChecked(false);
        form->EdCS2IP->setText(text);
        Guard([this] { form->EdCS2IPExit(); });
    }

    sim::CentralUnit sim;
    std::unique_ptr<TMainForm> form;
};

} // namespace

// What the program writes to its standard error while it lives: the descriptor is pointed at a
// file of its own and given back afterwards.
class StderrCapture {
public:
    StderrCapture() : m_file(std::tmpfile()), m_saved(dup(2)) {
        std::fflush(stderr);
        dup2(fileno(m_file), 2);
    }
    ~StderrCapture() {
        std::fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        std::fclose(m_file);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    QString text() const {
        std::fflush(stderr);
        std::rewind(m_file);
        QByteArray bytes;
        char buffer[512];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0;)
            bytes.append(buffer, qsizetype(n));
        return QString::fromLocal8Bit(bytes);
    }

private:
    std::FILE* m_file;
    int m_saved;
};

class TestFaults : public QObject {
    Q_OBJECT
private slots:
    void portTaken_data();
    void portTaken();
    void sendFailureShownOnceAndSurvived_data();
    void sendFailureShownOnceAndSurvived();
    void sendFailureInReportDropped();
    void wrongDatagramsChangeNothing_data();
    void wrongDatagramsChangeNothing();
    void floodInsideModalBox_data();
    void floodInsideModalBox();
    void closeUnderFlood_data();
    void closeUnderFlood();
};

void TestFaults::portTaken_data() {
    QTest::addColumn<quint32>("held");
    QTest::addColumn<quint32>("wanted");
    QTest::newRow("same address") << quint32{Loopback} << quint32{Loopback};
    QTest::newRow("every interface held") << quint32{0} << quint32{Loopback};
    QTest::newRow("every interface wanted") << quint32{Loopback} << quint32{0};
}

void TestFaults::portTaken() {
    QFETCH(quint32, held);
    QFETCH(quint32, wanted);
    UdpSocket holder;
    holder.bind(held, 0);
    const auto windowsBefore = QApplication::topLevelWidgets().size();
    try {
        TMainForm form(LinkConfig{wanted, holder.localPort(), 9});
        QFAIL("the window was created on a port already taken");
    } catch (const SocketError& e) {
        QCOMPARE(e.kind(), SocketError::Kind::Bind);
        QCOMPARE(QString::fromUtf8(e.what()),
                 QStringLiteral("Impossible de lier le socket. L'adresse et le port sont déjà en "
                                "cours d'utilisation."));
    }
    // Nothing of the failed window is left: no window, no event filter on the application (a
    // key to another widget would reach a dead one).
    QCOMPARE(QApplication::topLevelWidgets().size(), windowsBefore);
    QLineEdit other;
    other.show();
    QTest::keyClicks(&other, QStringLiteral("ok"));
    QCOMPARE(other.text(), QStringLiteral("ok"));
    // And a window on a free port works.
    Rig rig;
    QVERIFY(rig.discover());
    QCOMPARE(rig.form->CS2_IP(), UnitAddress);
}

void TestFaults::sendFailureShownOnceAndSurvived_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("G O") << "go";
    QTest::newRow("S T O P") << "stop";
    QTest::newRow("direction button") << "forward";
    QTest::newRow("locomotive accepted") << "select";
}

// 127.255.255.255 as the unit's address: the sender's broadcast flag is off, so every send
// fails with EACCES. The handler ends there, the box shows the error once, the program goes on.
void TestFaults::sendFailureShownOnceAndSurvived() {
    QFETCH(QString, action);
    Rig rig;
    BoxWatcher watch;
    TMainForm& form = *rig.form;
    QVERIFY(rig.discover());
    if (action != QLatin1String("select"))
        QVERIFY(rig.selectLoco());
    const std::size_t received = rig.sim.receivedCount();

    rig.setAddress(QStringLiteral("127.255.255.255"));
    QCOMPARE(form.CS2_IP(), QStringLiteral("127.255.255.255"));
    QVERIFY(watch.boxes.empty());
    if (action == QLatin1String("go"))
        test::click(form.buGO);
    else if (action == QLatin1String("stop"))
        test::click(form.buStop);
    else if (action == QLatin1String("forward"))
        test::click(form.buForward);
    else
        rig.typeLoco();

    QTRY_COMPARE_WITH_TIMEOUT(watch.boxes.size(), std::size_t{1}, TimeoutMs);
    QCOMPARE(watch.boxes[0].text, QStringLiteral("Erreur de socket n° 10013\r\nAccès refusé."));
    QCOMPARE(watch.boxes[0].title, QStringLiteral("tst_faults"));
    QCOMPARE(watch.boxes[0].icon, QMessageBox::Critical);
    QVERIFY(!watch.timedOut);
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), TimeoutMs);
    QCOMPARE(rig.sim.receivedCount(), received);

    // A valid address later: the program goes on, GO reaches the unit, its answer is shown.
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    rig.setAddress(UnitAddress);
    test::click(form.buGO);
    QTRY_VERIFY_WITH_TIMEOUT(
        rig.sim.receivedCount() > received && rig.sim.received().back() == FrameGo, TimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(form.lbStatus->text(), QStringLiteral("Go"), TimeoutMs);
    QCOMPARE(watch.boxes.size(), std::size_t{1});
}

// Every send fails. A function report changes its box, whose echo fails to send: the error is
// dropped without a box, the box stays changed, and the next report is applied.
void TestFaults::sendFailureInReportDropped() {
    if (test::TakesPortZero())
        QSKIP(test::WineTakesPortZero);
    Rig rig(true);
    BoxWatcher watch;
    TMainForm& form = *rig.form;
    QVERIFY(rig.discover());
    rig.typeLoco(); // its first query fails: one box
    QTRY_COMPARE_WITH_TIMEOUT(watch.boxes.size(), std::size_t{1}, TimeoutMs);
    QVERIFY(watch.boxes[0].text.startsWith(QStringLiteral("Erreur de socket n° 10022\r\n")));
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), TimeoutMs);
    QVERIFY(form.AddrValid());
    QCOMPARE(form.Addr(), Loco);
    const std::size_t sent = form.framesSent();

    rig.sim.send(CanFrame::fromDatagram(Function5On.data(), Function5On.size()).value());
    rig.sim.send(CanFrame::fromDatagram(Speed300.data(), Speed300.size()).value());
    QTRY_COMPARE_WITH_TIMEOUT(form.edSpeed->text(), QStringLiteral("300"), TimeoutMs);
    QVERIFY(form.cbFxx[5]->isChecked());
    QCOMPARE(form.framesSent(), sent);
    QCOMPARE(watch.boxes.size(), std::size_t{1});
    QVERIFY(!QApplication::activeModalWidget());

    // Handed over as the listener hands it, a report whose answer fails says so on stderr, once,
    // and what it applied before the failure stays applied.
    QString written;
    {
        const StderrCapture capture;
        QVERIFY(!form.HandleReport(Function5Off.data(), Function5Off.size(), form.CS2_IP()));
        written = capture.text();
    }
    QVERIFY(!form.cbFxx[5]->isChecked());
    QCOMPARE(written.count(QLatin1Char('\n')), 1);
    QVERIFY2(written.startsWith(QStringLiteral("velloran-loc: error dropped in the report of 13 "
                                               "bytes from %1: Erreur de socket n° 10022")
                                    .arg(form.CS2_IP())),
             qPrintable(written));
    QCOMPARE(watch.boxes.size(), std::size_t{1});
    // The next report is handled as usual.
    QVERIFY(form.HandleReport(Speed300.data(), Speed300.size(), form.CS2_IP()));
}

void TestFaults::wrongDatagramsChangeNothing_data() {
    QTest::addColumn<quint32>("from");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("handled"); // reaches the report handler (1..8192 bytes)
    // Each datagram starts like a report that would check F5, show "Go" or set a speed.
    QTest::newRow("0 bytes") << quint32{Loopback} << 0 << false;
    QTest::newRow("12 bytes") << quint32{Loopback} << 12 << true;
    QTest::newRow("14 bytes") << quint32{Loopback} << 14 << true;
    QTest::newRow("8192 bytes") << quint32{Loopback} << 8192 << true;
    QTest::newRow("8193 bytes") << quint32{Loopback} << 8193 << false;
    QTest::newRow("65507 bytes") << quint32{Loopback} << 65507 << false;
    QTest::newRow("13 bytes from 127.0.0.2") << quint32{OtherLoopback} << 13 << true;
}

void TestFaults::wrongDatagramsChangeNothing() {
    QFETCH(quint32, from);
    QFETCH(int, size);
    QFETCH(bool, handled);
    // Under Wine the datagrams "from 127.0.0.2" come from 127.0.0.1, the unit's own address.
    if (from != Loopback && test::BindsOtherLoopbackAsAny())
        QSKIP(test::WineBindsOtherLoopback);
    Rig rig;
    TMainForm& form = *rig.form;
    QVERIFY(rig.discover());
    QVERIFY(rig.selectLoco());
    const std::size_t sent = form.framesSent();
    const std::size_t handledBefore = form.datagramsHandled();
    const QString label = form.lbStatus->text();

    std::size_t extra = 0;
    for (const Bytes& report : {Function5On, PowerGo, Speed700}) {
        Bytes datagram = report;
        datagram.resize(static_cast<std::size_t>(size), 0x01);
        sendFrom(from, form.listenPort(), datagram);
        if (handled)
            ++extra;
    }
    // The unit's next report is applied: everything before it has been handled.
    rig.sim.driveSpeed(Loco, 300);
    QVERIFY(rig.settle(extra));
    QCOMPARE(form.datagramsHandled(), handledBefore + extra + 1);
    QCOMPARE(form.edSpeed->text(), QStringLiteral("300"));
    QCOMPARE(form.tbSpeed->Position(), 700);
    QVERIFY(!form.cbFxx[5]->isChecked());
    QCOMPARE(form.lbStatus->text(), label);
    QCOMPARE(form.framesSent(), sent);
    QCOMPARE(form.CS2_IP(), UnitAddress);
    QCOMPARE(form.EdCS2IP->text(), UnitAddress);

    // The window still works: F1 goes out, the unit's answer is applied.
    const std::size_t received = rig.sim.receivedCount();
    QTest::mouseClick(form.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      form.cbFxx[1]->mapTo(&form, QPoint(8, form.cbFxx[1]->height() / 2)));
    QVERIFY(rig.settle(extra));
    QCOMPARE(rig.sim.receivedCount(), received + 1);
    QCOMPARE(rig.sim.received().back(), BuildFunctionSet(0xC0, 0x03, 1, true));
    QVERIFY(form.cbFxx[1]->isChecked());
}

void TestFaults::floodInsideModalBox_data() {
    QTest::addColumn<bool>("errorBox");
    QTest::newRow("invalid address box") << false;
    QTest::newRow("error box") << true;
}

// While a modal box is open, a peer floods the window with frames that change nothing, and
// the unit switches the track power on and off, one report per tick of the box's loop, each
// sent again until the lamp shows it (one sent while the window's queue is full is lost). The
// box's own loop hands them all to the report handler; no hang.
void TestFaults::floodInsideModalBox() {
    QFETCH(bool, errorBox);
    if (errorBox && test::TakesPortZero())
        QSKIP(test::WineTakesPortZero);
    Rig rig(errorBox); // with errorBox every send fails, so GO shows the error box
    TMainForm& form = *rig.form;
    QVERIFY(rig.discover());

    const Bytes ping = bytesOf("00 30 03 00 00 00 00 00 00 00 00 00 00");
    const Bytes noSuchState = bytesOf("00 01 03 00 05 00 00 00 00 04 00 00 00");
    std::unique_ptr<Flood> flood;
    std::size_t handledAtOpen = 0;
    int changes = 0; // lamp changes seen while the box is open
    const auto step = [&](QMessageBox&) {
        if (!flood) {
            handledAtOpen = form.datagramsHandled();
            flood = std::make_unique<Flood>(form.listenPort(), std::vector{ping, noSuchState});
        }
        const bool go = changes % 2 == 0; // the state asked for now
        if (form.lbStatus->text() == (go ? QLatin1String("Go") : QLatin1String("Stop"))) {
            if (++changes >= 10 && form.datagramsHandled() - handledAtOpen >= 2000)
                return true;
        } else {
            sendFrom(Loopback, form.listenPort(), go ? PowerGo : PowerStop);
        }
        return false;
    };
    // Wine's loopback loses more of the unit's reports in the flood (Wine 10 on a busy machine:
    // 4 lamp changes in 5 s): a longer budget there, still far from a hang.
    BoxWatcher watch(step, test::RunningUnderWine() ? 20000 : 5000);

    if (errorBox) {
        Guard([&] { form.buGOClick(); });
    } else {
        form.cbCS2IP->SetChecked(false);
        form.EdCS2IP->setText(QStringLiteral("127.0.0"));
        Guard([&] { form.EdCS2IPExit(); });
    }
    const std::size_t handled = form.datagramsHandled() - handledAtOpen;
    QVERIFY(flood);
    flood->stop();

    QCOMPARE(watch.boxes.size(), std::size_t{1});
    if (errorBox)
        QVERIFY(watch.boxes[0].text.startsWith(QStringLiteral("Erreur de socket n° 10022\r\n")));
    else
        QCOMPARE(watch.boxes[0].text, QStringLiteral("L'adresse IP n'est pas valide!"));
    QVERIFY2(
        !watch.timedOut,
        qPrintable(
            QStringLiteral("%1 lamp changes, %2 datagrams handled").arg(changes).arg(handled)));
    QVERIFY(changes >= 10);
    QVERIFY(handled >= 2000);
}

void TestFaults::closeUnderFlood_data() {
    QTest::addColumn<bool>("closeFirst");
    QTest::newRow("closed, then destroyed") << true;
    QTest::newRow("destroyed") << false;
}

// A peer floods the window's port with reports that make it send (function echoes) and move
// the track bar; closing or destroying the window ends within a second.
void TestFaults::closeUnderFlood() {
    QFETCH(bool, closeFirst);
    Rig rig;
    QVERIFY(rig.discover());
    QVERIFY(rig.selectLoco());
    Flood flood(rig.form->listenPort(), {Function5On, Speed300, Function5Off, Speed700, PowerGo});
    QTRY_VERIFY_WITH_TIMEOUT(rig.form->datagramsHandled() > 2000, TimeoutMs);

    QElapsedTimer timer;
    timer.start();
    if (closeFirst)
        QVERIFY(rig.form->close());
    rig.form.reset();
    const qint64 took = timer.elapsed();
    QVERIFY2(took < 1000, qPrintable(QStringLiteral("%1 ms").arg(took)));
    flood.stop();
    QVERIFY(flood.sent() > 0);
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
