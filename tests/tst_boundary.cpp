// SPDX-License-Identifier: GPL-3.0-or-later
// The guarded boundary where Qt calls into the window's handlers: an error is shown once, or
// dropped inside a report; the event pump delivers a datagram the listener is waiting to hand
// over; and what the boundary tells of the window's thread (a handler running, a box open).
//
// Runs on the offscreen platform; with VELLORAN_TEST_XVFB=1 in an Xvfb of its own, on xcb.
#include "ErrorBox.h"
#include "FormInput.h"
#include "OwnXServer.h"
#include "ToolkitRules.h"
#include "UdpLink.h"
#include "UdpSocket.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>
#include <vector>

using namespace velloran;
using velloran::test::BoxWatcher;
using velloran::test::flushEvents;

namespace {
constexpr std::uint32_t Loopback = 0x7F000001; // 127.0.0.1

// A shown window with one edit field, for the focus handlers.
class Form : public QWidget {
public:
    Form() : edit(new TEdit(this)) {
        resize(200, 60);
        edit->setGeometry(8, 8, 97, 21);
        edit->setFocusPolicy(Qt::StrongFocus);
    }
    TEdit* edit;
};
} // namespace

class TestBoundary : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pumpDeliversWaitingDatagram();
    void pumpSendsPostedEvents();
    void guardShowsErrorOnce_data();
    void guardShowsErrorOnce();
    void boundaryTellsWhatRuns();

private:
    std::unique_ptr<Form> f;
};

void TestBoundary::init() {
    f = std::make_unique<Form>();
    QVERIFY(velloran::test::showActive(*f));
}

void TestBoundary::cleanup() {
    f.reset();
}

void TestBoundary::pumpDeliversWaitingDatagram() {
    QByteArray received;
    UDPServer server(
        Loopback, 0,
        [&received](const std::uint8_t* data, std::size_t size, const QString&) {
            received = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
        },
        nullptr);
    UdpSocket sender;
    sender.bind(Loopback, 0);
    const std::vector<std::uint8_t> bytes = {0x00, 0x01, 0x03, 0x00, 0x05, 0x00, 0x00,
                                             0x00, 0x00, 0x01, 0x00, 0x00, 0x00};

    // A handler (run from an event, as a click's would be) sends, then pumps until the answer
    // has been handled: the datagram is delivered inside the handler.
    bool ran = false;
    bool seenInside = false;
    QTimer::singleShot(0, qApp, [&] {
        Guard([&] {
            sender.sendTo(bytes, Loopback, server.localPort());
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (received.isEmpty() && std::chrono::steady_clock::now() < deadline)
                PumpEvents();
            seenInside = !received.isEmpty();
            ran = true;
        });
    });
    QTRY_VERIFY(ran);
    QVERIFY(seenInside);
    QCOMPARE(received, QByteArray(reinterpret_cast<const char*>(bytes.data()), 13));
    server.stop();
}

void TestBoundary::pumpSendsPostedEvents() {
    // Events posted by a handler are handled by its next pump, whether or not the window system
    // has anything for the thread meanwhile (the first post of a round leaves it a message, the
    // ones right after it none).
    std::vector<int> handled;
    bool ran = false;
    QTimer::singleShot(0, qApp, [&] {
        Guard([&] {
            for (int i = 0; i < 6; ++i) {
                QMetaObject::invokeMethod(
                    qApp, [&handled, i] { handled.push_back(i); }, Qt::QueuedConnection);
                PumpEvents();
                QCOMPARE(handled.size(), static_cast<std::size_t>(i + 1));
            }
            ran = true;
        });
    });
    QTRY_VERIFY(ran);
    QCOMPARE(handled, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

void TestBoundary::guardShowsErrorOnce_data() {
    QTest::addColumn<int>("where"); // 0: plain, 1: in a report, 2: pumped inside a report
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("handler") << 0 << QStringList{"Panne de la centrale."};
    QTest::newRow("inside a report") << 1 << QStringList{};
    QTest::newRow("another event pumped inside a report")
        << 2 << QStringList{"Panne de la centrale."};
}

void TestBoundary::guardShowsErrorOnce() {
    QFETCH(int, where);
    QFETCH(QStringList, shown);
    const BoxWatcher boxes;
    auto failing = [] { RaiseError(QStringLiteral("Panne de la centrale")); };
    bool result = true;
    if (where == 0) {
        result = Guard(failing);
    } else {
        const ReportScope scope;
        if (where == 1) {
            result = Guard(failing);
        } else {
            QTimer::singleShot(0, qApp, [&] { result = Guard(failing); });
            PumpEvents();
        }
    }
    QVERIFY(!result);
    QTRY_COMPARE(boxes.texts(), shown);
    QVERIFY(flushEvents());
    QCOMPARE(boxes.texts(), shown);
    QVERIFY(Guard([] {}));
}

void TestBoundary::boundaryTellsWhatRuns() {
    // What code acting from a timer of its own (another input device) asks before it acts.
    const EventBoundary& boundary = EventBoundary::current();
    QVERIFY(!boundary.inHandler());
    QVERIFY(!boundary.errorBoxOpen());
    QStringList seen;
    auto note = [&](const char* where) {
        seen << QStringLiteral("%1:%2:%3")
                    .arg(QLatin1String(where))
                    .arg(int(boundary.inHandler()))
                    .arg(int(boundary.errorBoxOpen()));
    };
    Guard([&] { note("guard"); });
    {
        const ReportScope scope;
        note("report");
    }
    f->edit->OnEnter = [&] { note("enter"); };
    FocusControl(f->edit);
    f->edit->OnEnter = nullptr;
    // An event pumped by a handler runs while that handler is still running.
    bool pumped = false;
    Guard([&] {
        QTimer::singleShot(0, qApp, [&] {
            note("pumped");
            pumped = true;
        });
        while (!pumped)
            PumpEvents();
    });
    note("after");
    QCOMPARE(seen,
             (QStringList{"guard:1:0", "report:1:0", "enter:1:0", "pumped:1:0", "after:0:0"}));

    // The error box of a failed handler: the handler has ended, the box is open.
    const BoxWatcher boxes([&](QMessageBox&) {
        note("box");
        return true;
    });
    seen.clear();
    QVERIFY(!Guard([] { RaiseError(QStringLiteral("Panne")); }));
    QCOMPARE(seen, QStringList{"box:0:1"});
    QVERIFY(!boundary.errorBoxOpen());
    QVERIFY(!boundary.inHandler());
}

int main(int argc, char** argv) {
    return velloran::test::RunWidgetTest<TestBoundary>(argc, argv);
}

#include "tst_boundary.moc"
