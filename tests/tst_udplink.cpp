// The UDP link on real loopback sockets: delivery to the owner's thread, one at a time and in
// order, inside event pumping; the stop; bind and send failures with their messages.
#include "SocketError.h"
#include "UdpLink.h"
#include "UdpSocket.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace velloran;

namespace {
constexpr std::uint32_t Loopback = 0x7F000001;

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
            Loopback, 0, [this](const std::uint8_t* data, std::size_t size, const QString& from) {
                ++depth;
                deepest = std::max(deepest, depth);
                got.push_back({{data, data + size}, from, QThread::currentThread()});
                if (during) during();
                --depth;
            });
    }
    std::uint16_t port() const { return server->localPort(); }
};

// Sends count 13-byte datagrams numbered from 0, letting the listener drain between groups:
// the receive queue has its default size and drops what does not fit.
void sendNumbered(UdpSocket& peer, std::uint16_t port, int count);

std::vector<std::uint8_t> datagram(std::size_t size, std::uint8_t first = 0) {
    std::vector<std::uint8_t> bytes(size, 0x5A);
    if (size > 0) bytes[0] = first;
    return bytes;
}

void sendNumbered(UdpSocket& peer, std::uint16_t port, int count) {
    for (int i = 0; i < count; ++i) {
        peer.sendTo(datagram(13, static_cast<std::uint8_t>(i)), Loopback, port);
        if (i % 50 == 49) QTest::qWait(5);
    }
}

int intOption(int fd, int level, int name) {
    int value = -1;
    socklen_t len = sizeof value;
    ::getsockopt(fd, level, name, &value, &len);
    return value;
}
} // namespace

class TestUdpLink : public QObject {
    Q_OBJECT
private slots:
    void deliversInOrderOnOwnerThread();
    void dropsEmptyAndOversizedDatagrams_data();
    void dropsEmptyAndOversizedDatagrams();
    void oneAtATimeEvenWhenTheHandlerPumps();
    void deliversInsidePumpingAndModalLoops();
    void handlerErrorsAreDropped();
    void stopDropsTheDatagramInFlight();
    void bindFailure();
    void senderIsSeparateUnconnectedAndNoBroadcast();
    void sendFailures_data();
    void sendFailures();
    void socketErrorTable();
};

void TestUdpLink::deliversInOrderOnOwnerThread() {
    Listener l;
    UdpSocket peer;
    sendNumbered(peer, l.port(), 300);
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
    QTest::newRow("8192 bytes") << 8192 << true;
    QTest::newRow("8193 bytes") << 8193 << false;
    QTest::newRow("60000 bytes") << 60000 << false;
}

void TestUdpLink::dropsEmptyAndOversizedDatagrams() {
    QFETCH(int, size);
    QFETCH(bool, delivered);
    Listener l;
    UdpSocket peer;
    peer.sendTo(datagram(static_cast<std::size_t>(size), 0xEE), Loopback, l.port());
    // A marker behind it shows the odd one has been passed.
    peer.sendTo(datagram(13, 0x77), Loopback, l.port());
    QTRY_VERIFY(!l.got.empty() && l.got.back().bytes[0] == 0x77);
    QCOMPARE(l.got.size(), delivered ? std::size_t{2} : std::size_t{1});
    if (delivered) QCOMPARE(l.got.front().bytes.size(), static_cast<std::size_t>(size));
}

void TestUdpLink::oneAtATimeEvenWhenTheHandlerPumps() {
    Listener l;
    // The handler pumps events as the window's sends do; no second datagram may come in
    // while one is being handled.
    l.during = [] { QCoreApplication::processEvents(); };
    UdpSocket peer;
    sendNumbered(peer, l.port(), 500);
    QTRY_COMPARE_WITH_TIMEOUT(l.got.size(), std::size_t{500}, 5000);
    QCOMPARE(l.deepest, 1);
    for (int i = 0; i < 500; ++i)
        QCOMPARE(l.got[static_cast<std::size_t>(i)].bytes[0], static_cast<std::uint8_t>(i));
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

void TestUdpLink::handlerErrorsAreDropped() {
    Listener l;
    l.during = [] { throw SocketError::shortSend(); };
    UdpSocket peer;
    peer.sendTo(datagram(13, 1), Loopback, l.port());
    peer.sendTo(datagram(13, 2), Loopback, l.port());
    QTRY_COMPARE(l.got.size(), std::size_t{2});
}

void TestUdpLink::stopDropsTheDatagramInFlight() {
    Listener l;
    UdpSocket peer;
    peer.sendTo(datagram(13, 1), Loopback, l.port());
    // Give the listener time to take it and post it; this thread handles no event meanwhile.
    QThread::msleep(200);
    QElapsedTimer clock;
    clock.start();
    l.server->stop();
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCoreApplication::processEvents();
    QVERIFY(l.got.empty());
    // Destroying a listener blocked on a hand-off does not hang either.
    Listener other;
    peer.sendTo(datagram(13, 2), Loopback, other.port());
    QThread::msleep(100);
    clock.restart();
    other.server.reset();
    QVERIFY(clock.elapsed() < 1000);
    QCoreApplication::processEvents();
}

void TestUdpLink::bindFailure() {
    // The port is held by a socket that even allows address reuse: the listener sets no
    // option and must fail.
    UdpSocket holder;
    const int one = 1;
    ::setsockopt(holder.handle(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    holder.bind(Loopback, 0);
    try {
        UDPServer server(Loopback, holder.localPort(), [](auto, auto, auto) {});
        QFAIL("bound a port already taken");
    } catch (const SocketError& e) {
        QCOMPARE(e.kind(), SocketError::Kind::Bind);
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
    QCOMPARE(intOption(probe.handle(), SOL_SOCKET, SO_BROADCAST), 0);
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
    QCOMPARE(SocketErrorCode(EACCES), 10013);
    QCOMPARE(SocketErrorCode(EADDRINUSE), 10048);
    QCOMPARE(SocketErrorCode(ECONNREFUSED), 10061);
    QCOMPARE(SocketErrorCode(EHOSTUNREACH), 10065);
    QCOMPARE(SocketErrorCode(ENOENT), 0);
    for (int code = 10004; code <= 10066; ++code) {
        // Every number a POSIX error maps to has its text.
        bool mapped = false;
        for (int e = 1; e < 200 && !mapped; ++e)
            mapped = SocketErrorCode(e) == code;
        if (mapped) QVERIFY2(!SocketErrorText(code).empty(), qPrintable(QString::number(code)));
    }
    QVERIFY(SocketErrorText(10003).empty());
    QVERIFY(SocketErrorText(10067).empty());
    // A POSIX error with no socket number keeps its own, with no text.
    QCOMPARE(QString::fromUtf8(SocketError::fromErrno(ENOENT).what()),
             QStringLiteral("Erreur de socket n° %1\r\n").arg(ENOENT));
}

QTEST_GUILESS_MAIN(TestUdpLink)
#include "tst_udplink.moc"
