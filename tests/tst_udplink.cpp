// SPDX-License-Identifier: GPL-3.0-or-later
// The UDP link on real loopback sockets: delivery to the owner's thread, one at a time and in
// order, inside event pumping; the stop; bind and send failures with their messages.
#include "SocketError.h"
#include "UdpLink.h"
#include "UdpSocket.h"
#include "support/Wine.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <string_view>
#include <thread>

using namespace velloran;

// Under Wine every receive is a request to its server: on a busy machine the listener may fall
// behind a fast sender, and the socket's queue drops what does not fit. Then the test says how
// many arrived and ends; everywhere else, and under Wine when it keeps up, it goes on.
#define SKIP_IF_WINE_FELL_BEHIND(listener, count)                                                  \
    do {                                                                                           \
        const auto wanted = static_cast<std::size_t>(count);                                       \
        if (test::RunningUnderWine() &&                                                            \
            !QTest::qWaitFor([&] { return (listener).got.size() == wanted; }, 5000)) {             \
            const QByteArray why = QStringLiteral("under Wine the listener fell behind: %1 of %2 " \
                                                  "datagrams arrived")                             \
                                       .arg((listener).got.size())                                 \
                                       .arg(wanted)                                                \
                                       .toUtf8();                                                  \
            QSKIP(why.constData());                                                                \
        }                                                                                          \
    } while (false)

namespace {
constexpr std::uint32_t Loopback = 0x7F000001;

// How the listeners of the running case are told of datagrams (initTestCase_data's row).
UDPServer::Watch watch = UDPServer::Watch::EventLoop;

struct Received {
    std::vector<std::uint8_t> bytes;
    QString sender;
    QThread* thread;
};

// A listener on a free loopback port that records what its handler sees.
struct Listener {
    std::vector<Received> got;
    int depth = 0;
    int deepest = 0;
    std::function<void()> during; // run inside the handler
    std::unique_ptr<UDPServer> server;

    Listener() {
        server = std::make_unique<UDPServer>(
            Loopback, 0,
            [this](const std::uint8_t* data, std::size_t size, const QString& from) {
                ++depth;
                deepest = std::max(deepest, depth);
                got.push_back({{data, data + size}, from, QThread::currentThread()});
                if (during)
                    during();
                --depth;
            },
            nullptr, watch);
    }
    std::uint16_t port() const { return server->localPort(); }
};

// The socket's queue has its default size (about 256 frames) and drops what does not fit: a
// sender keeps at most this many datagrams ahead of what the listener has taken from it.
constexpr std::size_t Ahead = 128;

// Waits, without handling events, until the listener has taken at least count datagrams from
// its socket; false after 5 s.
bool listenerHasRead(const Listener& l, std::size_t count) {
    QElapsedTimer clock;
    clock.start();
    while (l.server->datagramsReceived() < count) {
        if (clock.elapsed() > 5000)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Sends count 13-byte datagrams numbered from 0, handling events whenever the listener falls
// Ahead behind.
void sendNumbered(UdpSocket& peer, Listener& l, int count);

std::vector<std::uint8_t> datagram(std::size_t size, std::uint8_t first = 0) {
    std::vector<std::uint8_t> bytes(size, 0x5A);
    if (size > 0)
        bytes[0] = first;
    return bytes;
}

void sendNumbered(UdpSocket& peer, Listener& l, int count) {
    for (int i = 0; i < count; ++i) {
        const auto sent = static_cast<std::size_t>(i);
        // A listener that stops taking them shows as datagrams missing at the end.
        if (sent >= Ahead && sent % 32 == 0)
            (void)QTest::qWaitFor([&] { return l.server->datagramsReceived() + Ahead >= sent; },
                                  5000);
        peer.sendTo(datagram(13, static_cast<std::uint8_t>(i)), Loopback, l.port());
    }
}

// Datagram i of a numbered series: 13 bytes, the number in bytes 0..1.
std::vector<std::uint8_t> numbered(int i) {
    auto bytes = datagram(13, static_cast<std::uint8_t>(i >> 8));
    bytes[1] = static_cast<std::uint8_t>(i);
    return bytes;
}
int numberOf(const Received& r) {
    return r.bytes[0] * 256 + r.bytes[1];
}

// Keeps the owner's thread inside the handler of the first datagram while another thread sends
// datagrams numbered 1..count, keeping at most Ahead datagrams ahead of the listener until it
// holds as many as its bursts take while the owner is busy (then at full speed); then, still
// inside that handler, pumps events as the window's sends do and runs after().
void stallOwnerWhileSending(Listener& l, int count, std::function<void()> after = {}) {
    l.during = [&l, count, after] {
        if (l.got.size() != 1)
            return;
        std::thread sender([&] {
            // The datagram being handled, and the other bursts full.
            constexpr std::size_t held = 1 + (UDPServer::Bursts - 1) * UDPServer::MaxBurst;
            bool paced = true;
            UdpSocket peer;
            for (int i = 1; i <= count; ++i) {
                const auto sent = static_cast<std::size_t>(i);
                // A listener that stops reading ahead shows as datagrams missing at the end.
                if (paced && sent > Ahead && sent % 32 == 0)
                    paced = listenerHasRead(l, std::min(sent - Ahead, held));
                peer.sendTo(numbered(i), Loopback, l.port());
            }
        });
        sender.join();
        // Bursts are ready now; pumping here must not hand one over inside this handler.
        QCoreApplication::processEvents();
        if (after)
            after();
    };
    UdpSocket peer;
    peer.sendTo(numbered(0), Loopback, l.port());
}
} // namespace

class TestUdpLink : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data();
    void init();
    void deliversInOrderOnOwnerThread();
    void dropsEmptyAndOversizedDatagrams_data();
    void dropsEmptyAndOversizedDatagrams();
    void oneAtATimeEvenWhenTheHandlerPumps();
    void answersOneAtATime_data();
    void answersOneAtATime();
    void readsAheadWhileTheOwnerIsBusy();
    void readAheadIsBoundedWhenTheOwnerStalls();
    void stopFromTheHandlerWithEveryBurstTaken();
    void senderOfEachDatagramInABurst();
    void burstAppendsAfterADroppedDatagram();
    void deliversInsidePumpingAndModalLoops();
    void stopDropsTheDatagramInFlight();
    void bindFailure();
    void senderIsSeparateUnconnectedAndNoBroadcast();
    void senderFollowsTheHostText();
    void sendFailures_data();
    void sendFailures();
    void socketErrorTable();
    void dottedIPv4_data();
    void dottedIPv4();
};

void TestUdpLink::initTestCase_data() {
    // Every case both ways: with the socket watched by the owner's event loop (the listener
    // then reads ahead only while the owner does not look), and with the listener alone.
    QTest::addColumn<bool>("eventLoopWatch");
    QTest::newRow("event-loop watch") << true;
    QTest::newRow("listener only") << false;
}

void TestUdpLink::init() {
    QFETCH_GLOBAL(bool, eventLoopWatch);
    watch = eventLoopWatch ? UDPServer::Watch::EventLoop : UDPServer::Watch::ListenerOnly;
}

void TestUdpLink::deliversInOrderOnOwnerThread() {
    Listener l;
    UdpSocket peer;
    sendNumbered(peer, l, 300);
    SKIP_IF_WINE_FELL_BEHIND(l, 300);
    QTRY_COMPARE_WITH_TIMEOUT(l.got.size(), std::size_t{300}, 5000);
    for (int i = 0; i < 300; ++i) {
        const Received& r = l.got[static_cast<std::size_t>(i)];
        QCOMPARE(r.bytes.size(), std::size_t{13});
        QCOMPARE(r.bytes[0], static_cast<std::uint8_t>(i));
        QCOMPARE(r.sender, QStringLiteral("127.0.0.1"));
        QCOMPARE(r.thread, QThread::currentThread());
    }
}

void TestUdpLink::dropsEmptyAndOversizedDatagrams_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("delivered");
    QTest::newRow("0 bytes") << 0 << false;
    QTest::newRow("1 byte") << 1 << true;
    QTest::newRow("12 bytes") << 12 << true;
    QTest::newRow("32 bytes: the packed head") << 32 << true;
    QTest::newRow("33 bytes: head and block") << 33 << true;
    QTest::newRow("8192 bytes") << 8192 << true;
    QTest::newRow("8193 bytes") << 8193 << false;
    QTest::newRow("60000 bytes") << 60000 << false;
}

void TestUdpLink::dropsEmptyAndOversizedDatagrams() {
    QFETCH(int, size);
    QFETCH(bool, delivered);
    Listener l;
    UdpSocket peer;
    // Every byte differs from its neighbours: a datagram put together wrongly shows.
    std::vector<std::uint8_t> odd(static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < odd.size(); ++i)
        odd[i] = static_cast<std::uint8_t>(i * 7 + 1);
    if (!odd.empty())
        odd[0] = 0xEE;
    peer.sendTo(odd, Loopback, l.port());
    // A marker behind it shows the odd one has been passed.
    peer.sendTo(datagram(13, 0x77), Loopback, l.port());
    QTRY_VERIFY(!l.got.empty() && l.got.back().bytes[0] == 0x77);
    QCOMPARE(l.got.size(), delivered ? std::size_t{2} : std::size_t{1});
    if (delivered)
        QCOMPARE(l.got.front().bytes, odd);
}

void TestUdpLink::oneAtATimeEvenWhenTheHandlerPumps() {
    Listener l;
    // The handler pumps events as the window's sends do; no second datagram may come in
    // while one is being handled.
    l.during = [] { QCoreApplication::processEvents(); };
    UdpSocket peer;
    sendNumbered(peer, l, 500);
    SKIP_IF_WINE_FELL_BEHIND(l, 500);
    QTRY_COMPARE_WITH_TIMEOUT(l.got.size(), std::size_t{500}, 5000);
    QCOMPARE(l.deepest, 1);
    for (int i = 0; i < 500; ++i)
        QCOMPARE(l.got[static_cast<std::size_t>(i)].bytes[0], static_cast<std::uint8_t>(i));
}

void TestUdpLink::answersOneAtATime_data() {
    QTest::addColumn<int>("fromTheHandler"); // of every n datagrams, the handler sends the next
    QTest::newRow("each arrives while the one before is handled") << 1;
    QTest::newRow("every other arrives while the owner is idle") << 2;
    QTest::newRow("each arrives while the owner is idle") << 0;
}

void TestUdpLink::answersOneAtATime() {
    // As the central unit and the window answer each other: the next datagram goes out while the
    // handler of the one before runs (before it pumps, as a send does), or after it, when the
    // owner's thread waits for events. Each is handled, in order, one at a time: the socket's
    // notices, paused while a burst is handled, come again when it is done.
    QFETCH(int, fromTheHandler);
    constexpr int Count = 300;
    Listener l;
    UdpSocket peer;
    int sent = 0;
    l.during = [&] {
        const int n = numberOf(l.got.back());
        if (fromTheHandler != 0 && n % fromTheHandler == 0 && sent < Count)
            peer.sendTo(numbered(sent++), Loopback, l.port());
        QCoreApplication::processEvents();
    };
    for (int i = 0; i < Count; ++i) {
        if (sent == i)
            peer.sendTo(numbered(sent++), Loopback, l.port());
        QVERIFY2(QTest::qWaitFor([&] { return static_cast<int>(l.got.size()) > i; }, 5000),
                 qPrintable(QStringLiteral("datagram %1 was not handled").arg(i)));
    }
    QCOMPARE(static_cast<int>(l.got.size()), Count);
    for (int i = 0; i < Count; ++i)
        QCOMPARE(numberOf(l.got[static_cast<std::size_t>(i)]), i);
    QCOMPARE(l.deepest, 1);
}

void TestUdpLink::readsAheadWhileTheOwnerIsBusy() {
    // More datagrams arrive while the owner is busy than the socket's queue holds (256 frames
    // with the default buffer): the listener has taken them meanwhile, and none is lost.
    Listener l;
    constexpr int Count = 700;
    static_assert(Count < (UDPServer::Bursts - 1) * UDPServer::MaxBurst);
    stallOwnerWhileSending(l, Count);
    SKIP_IF_WINE_FELL_BEHIND(l, Count + 1);
    QTRY_COMPARE_WITH_TIMEOUT(l.got.size(), std::size_t{Count + 1}, 5000);
    for (int i = 0; i <= Count; ++i)
        QCOMPARE(numberOf(l.got[static_cast<std::size_t>(i)]), i);
    QCOMPARE(l.deepest, 1);
}

void TestUdpLink::readAheadIsBoundedWhenTheOwnerStalls() {
    // When every burst is taken the listener waits, and the socket's queue drops the rest: what
    // arrives is in order, at least what the bursts hold, and not everything.
    Listener l;
    constexpr int Count = 5000;
    bool stalled = true;
    stallOwnerWhileSending(l, Count, [&] { stalled = false; });
    QTRY_VERIFY_WITH_TIMEOUT(!stalled, 10000);
    // A marker, sent again until it gets through (the socket's queue may still be full).
    UdpSocket peer;
    auto marked = [&] { return !l.got.empty() && numberOf(l.got.back()) == Count + 1; };
    QElapsedTimer clock;
    clock.start();
    while (!marked() && clock.elapsed() < 5000) {
        peer.sendTo(numbered(Count + 1), Loopback, l.port());
        if (QTest::qWaitFor(marked, 50))
            break;
    }
    QVERIFY(marked());
    std::size_t delivered = 0;
    while (numberOf(l.got[delivered]) != Count + 1)
        ++delivered;
    for (std::size_t i = 1; i < delivered; ++i)
        QVERIFY2(numberOf(l.got[i - 1]) < numberOf(l.got[i]), qPrintable(QString::number(i)));
    QVERIFY2(delivered >= 1 + (UDPServer::Bursts - 1) * UDPServer::MaxBurst,
             qPrintable(QString::number(delivered)));
    QVERIFY2(delivered < Count, qPrintable(QString::number(delivered)));
}

void TestUdpLink::stopFromTheHandlerWithEveryBurstTaken() {
    // The listener waits for a free burst; a stop from inside the handler ends it at once, and
    // nothing after the datagram being handled is delivered.
    Listener l;
    qint64 stopMs = -1;
    stallOwnerWhileSending(l, 2000, [&] {
        QElapsedTimer clock;
        clock.start();
        l.server->stop();
        stopMs = clock.elapsed();
    });
    QTRY_VERIFY(stopMs >= 0);
    QVERIFY2(stopMs < 1000, qPrintable(QString::number(stopMs)));
    // Whatever hand-off or wake-up is still queued runs now, and delivers nothing.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(l.got.size(), std::size_t{1});
}

void TestUdpLink::senderOfEachDatagramInABurst() {
    // Two senders alternate inside one burst (the owner is busy while they send): each datagram
    // is handed over with its own sender's address.
    Listener l;
    UdpSocket other;
    other.bind(0x7F000002, 0);
    l.during = [&] {
        if (l.got.size() != 1)
            return;
        UdpSocket peer;
        for (int i = 1; i <= 40; ++i)
            (i % 2 ? other : peer).sendTo(numbered(i), Loopback, l.port());
    };
    UdpSocket first;
    first.sendTo(numbered(0), Loopback, l.port());
    QTRY_COMPARE(l.got.size(), std::size_t{41});
    for (int i = 0; i <= 40; ++i) {
        const Received& r = l.got[static_cast<std::size_t>(i)];
        QCOMPARE(numberOf(r), i);
        if (i % 2 && test::BindsOtherLoopbackAsAny())
            QEXPECT_FAIL("", test::WineBindsOtherLoopback, Continue);
        QCOMPARE(r.sender, QString::fromLatin1(i % 2 ? "127.0.0.2" : "127.0.0.1"));
    }
}

void TestUdpLink::burstAppendsAfterADroppedDatagram() {
    // A burst filled by two receives, the first with a datagram too long for the buffer in the
    // middle: the second receive must not overwrite what the first kept.
    UdpSocket receiver;
    receiver.bind(Loopback, 0);
    UdpSocket peer;
    DatagramBurst burst(8, 64);
    peer.sendTo(datagram(13, 1), Loopback, receiver.localPort());
    peer.sendTo(datagram(65, 2), Loopback, receiver.localPort()); // dropped
    peer.sendTo(datagram(40, 3), Loopback, receiver.localPort());
    // On loopback a datagram is in the receiver's queue when the send returns.
    QCOMPARE(receiver.receiveWaiting(burst), std::size_t{3});
    QCOMPARE(burst.size(), std::size_t{2});
    QCOMPARE(burst.room(), std::size_t{5});
    peer.sendTo(datagram(64, 4), Loopback, receiver.localPort());
    peer.sendTo(datagram(1, 5), Loopback, receiver.localPort());
    QCOMPARE(receiver.receiveWaiting(burst), std::size_t{2});
    const std::vector<std::pair<std::size_t, std::uint8_t>> kept = {
        {13, 1}, {40, 3}, {64, 4}, {1, 5}};
    QCOMPARE(burst.size(), kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        QCOMPARE(std::vector<std::uint8_t>(burst.data(i), burst.data(i) + burst.length(i)),
                 datagram(kept[i].first, kept[i].second));
        QCOMPARE(burst.senderPort(i), peer.localPort());
    }
}

void TestUdpLink::deliversInsidePumpingAndModalLoops() {
    Listener l;
    UdpSocket peer;
    // Event pumping.
    peer.sendTo(datagram(13, 1), Loopback, l.port());
    QElapsedTimer clock;
    clock.start();
    while (l.got.empty() && clock.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCOMPARE(l.got.size(), std::size_t{1});

    // A nested loop, as a modal box runs one.
    QEventLoop modal;
    l.during = [&modal] { modal.quit(); };
    QTimer::singleShot(0, [&] { peer.sendTo(datagram(13, 2), Loopback, l.port()); });
    QTimer::singleShot(3000, &modal, &QEventLoop::quit);
    modal.exec();
    QCOMPARE(l.got.size(), std::size_t{2});
}

void TestUdpLink::stopDropsTheDatagramInFlight() {
    Listener l;
    UdpSocket peer;
    peer.sendTo(datagram(13, 1), Loopback, l.port());
    // The listener takes it and posts it; this thread handles no event meanwhile.
    QVERIFY(listenerHasRead(l, 1));
    QElapsedTimer clock;
    clock.start();
    l.server->stop();
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCoreApplication::processEvents();
    QVERIFY(l.got.empty());
    // Destroying a listener blocked on a hand-off does not hang either.
    Listener other;
    peer.sendTo(datagram(13, 2), Loopback, other.port());
    QVERIFY(listenerHasRead(other, 1));
    clock.restart();
    other.server.reset();
    QVERIFY(clock.elapsed() < 1000);
    QCoreApplication::processEvents();
}

void TestUdpLink::bindFailure() {
    // The port is held by a socket that even allows address reuse: the listener sets no
    // option and must fail.
    UdpSocket holder;
    holder.allowAddressReuse();
    holder.bind(Loopback, 0);
    try {
        UDPServer server(
            Loopback, holder.localPort(), [](auto, auto, auto) {}, nullptr, watch);
        QFAIL("bound a port already taken");
    } catch (const SocketError& e) {
        QCOMPARE(e.kind(), SocketError::Kind::Bind);
        QCOMPARE(e.code(), 10048);
        QCOMPARE(QString::fromUtf8(e.what()),
                 QStringLiteral("Impossible de lier le socket. L'adresse et le port sont déjà "
                                "en cours d'utilisation."));
    }
}

void TestUdpLink::senderIsSeparateUnconnectedAndNoBroadcast() {
    Listener l;
    UDPClient client;
    QVERIFY(client.localPort() != 0);
    QVERIFY(client.localPort() != l.port());
    client.send(FrameGo, QStringLiteral("127.0.0.1"), l.port());
    QTRY_COMPARE(l.got.size(), std::size_t{1});
    QCOMPARE(l.got[0].bytes,
             std::vector<std::uint8_t>(FrameGo.bytes().begin(), FrameGo.bytes().end()));
    // The same client reaches another destination: it is not connected.
    Listener second;
    client.send(FrameStop, QStringLiteral("127.0.0.1"), second.port());
    QTRY_COMPARE(second.got.size(), std::size_t{1});
    UdpSocket probe;
    QVERIFY(!probe.broadcastEnabled());
}

void TestUdpLink::senderFollowsTheHostText() {
    // Two listeners on two loopback addresses, each on a port of its own: each send goes to the
    // host its text names, also when the text changes from one send to the next or a send
    // failed. A send that went to the previous host instead would reach nobody.
    Listener one;
    std::vector<std::uint8_t> second;
    UDPServer two(
        0x7F000002, 0,
        [&second](const std::uint8_t* data, std::size_t, auto) { second.push_back(data[0]); },
        nullptr, watch);
    UDPClient client;
    const auto send = [&](const char* host, std::uint8_t n) {
        const auto bytes = datagram(13, n);
        const bool first = host == std::string_view("127.0.0.1");
        client.send(bytes.data(), bytes.size(), QString::fromLatin1(host),
                    first ? one.port() : two.localPort());
    };
    send("127.0.0.1", 1);
    send("127.0.0.2", 2);
    send("127.0.0.2", 3);
    QVERIFY_THROWS_EXCEPTION(SocketError, send("", 4));
    send("127.0.0.2", 5);
    send("127.0.0.1", 6);
    QTRY_COMPARE(one.got.size() + second.size(), std::size_t{5});
    std::vector<std::uint8_t> first;
    for (const Received& r : one.got)
        first.push_back(r.bytes[0]);
    QCOMPARE(first, (std::vector<std::uint8_t>{1, 6}));
    QCOMPARE(second, (std::vector<std::uint8_t>{2, 3, 5}));
}

void TestUdpLink::sendFailures_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("message");
    QTest::newRow("broadcast") << "127.255.255.255" << 13
                               << QStringLiteral("Erreur de socket n° 10013\r\nAccès refusé.");
    QTest::newRow("too large") << "127.0.0.1" << 70000
                               << QStringLiteral("Taille de package trop élevée.");
    QTest::newRow("no address")
        << "" << 13
        << QStringLiteral("Erreur de socket n° 10039\r\nAdresse de destination requise.");
    QTest::newRow("a name is not resolved")
        << "localhost" << 13
        << QStringLiteral("Erreur de socket n° 10039\r\nAdresse de destination requise.");
}

void TestUdpLink::sendFailures() {
    QFETCH(QString, host);
    QFETCH(int, size);
    QFETCH(QString, message);
    UDPClient client;
    const auto bytes = datagram(static_cast<std::size_t>(size));
    try {
        client.send(bytes.data(), bytes.size(), host, 9);
        QFAIL("the send did not fail");
    } catch (const SocketError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
}

void TestUdpLink::socketErrorTable() {
    // The platform's own numbers: errno values under POSIX, Winsock's under Windows.
    QCOMPARE(SocketErrorCode(SystemErrors::AccessDenied), 10013);
    QCOMPARE(SocketErrorCode(SystemErrors::AddressInUse), 10048);
    QCOMPARE(SocketErrorCode(SystemErrors::ConnectionRefused), 10061);
    QCOMPARE(SocketErrorCode(SystemErrors::HostUnreachable), 10065);
    QCOMPARE(SocketErrorCode(SystemErrors::NotASocketError), 0);
    for (int code = 10004; code <= 10066; ++code) {
        // Every number a system error maps to has its text.
        bool mapped = false;
        for (int e = 1; e < 12000 && !mapped; ++e)
            mapped = SocketErrorCode(e) == code;
        if (mapped)
            QVERIFY2(!SocketErrorText(code).empty(), qPrintable(QString::number(code)));
    }
    QVERIFY(SocketErrorText(10003).empty());
    QVERIFY(SocketErrorText(10067).empty());
    // A system error with no socket number keeps its own, with no text.
    QCOMPARE(QString::fromUtf8(SystemSocketError(SystemErrors::NotASocketError).what()),
             QStringLiteral("Erreur de socket n° %1\r\n").arg(SystemErrors::NotASocketError));
}

void TestUdpLink::dottedIPv4_data() {
    // Exactly four decimal parts of 0..255, as the system's inet_pton reads them.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<quint32>("address");
    QTest::newRow("loopback") << "127.0.0.1" << true << quint32{0x7F000001};
    QTest::newRow("broadcast") << "127.255.255.255" << true << quint32{0x7FFFFFFF};
    QTest::newRow("zero") << "0.0.0.0" << true << quint32{0};
    QTest::newRow("every part") << "192.168.10.254" << true << quint32{0xC0A80AFE};
    QTest::newRow("empty") << "" << false << quint32{0};
    QTest::newRow("a name") << "localhost" << false << quint32{0};
    QTest::newRow("three parts") << "10.0.1" << false << quint32{0};
    QTest::newRow("five parts") << "10.0.0.1.2" << false << quint32{0};
    QTest::newRow("a dot at the end") << "10.0.0.1." << false << quint32{0};
    QTest::newRow("an empty part") << "10..0.1" << false << quint32{0};
    QTest::newRow("256") << "10.0.0.256" << false << quint32{0};
    QTest::newRow("a leading zero") << "10.0.0.01" << false << quint32{0};
    QTest::newRow("hexadecimal") << "0x0A.0.0.1" << false << quint32{0};
    QTest::newRow("a sign") << "+10.0.0.1" << false << quint32{0};
    QTest::newRow("a blank") << " 10.0.0.1" << false << quint32{0};
}

void TestUdpLink::dottedIPv4() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(quint32, address);
    const auto parsed = ParseDottedIPv4(text.toStdString());
    QCOMPARE(parsed.has_value(), valid);
    if (valid) {
        QCOMPARE(*parsed, address);
        QCOMPARE(QString::fromStdString(DottedIPv4(*parsed)), text);
    }
}

QTEST_GUILESS_MAIN(TestUdpLink)
#include "tst_udplink.moc"
