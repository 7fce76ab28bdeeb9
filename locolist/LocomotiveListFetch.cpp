// SPDX-License-Identifier: GPL-3.0-or-later
// The fetch runs on the thread that owns the object: the socket's notices come from its event
// loop, and each one takes at most ReadBudget bytes before that loop gets its turn again. The
// whole stream's inflate and reading (a few milliseconds for a large list, more on a busy
// machine) run on a thread of their own, so the owner's thread is never held up by them either;
// that thread is never waited for: its result comes back through a relay that the owner
// disconnects when it cancels or goes, and a result of an older fetch is dropped by its number.
#include "LocomotiveListFetch.h"

#include "ConfigStream.h"
#include "SocketError.h"
#include "TcpSocket.h"
#include "UdpSocket.h"

#include <QLocale>
#include <QTimer>

#include <mutex>
#include <optional>
#include <thread>

namespace velloran {

namespace {

constexpr std::size_t ReadChunk = 16 * 1024;
constexpr std::size_t ReadBudget = 256 * 1024;

QString seconds(std::chrono::milliseconds timeout) {
    return QLocale(QLocale::French).toString(static_cast<double>(timeout.count()) / 1000.0, 'g', 3);
}

// "erreur de socket n° 10061, Connexion refusée." (the number and the table's text, if any).
QString socketErrorText(int code) {
    const QString text = QString::fromStdString(SocketErrorText(code));
    return QStringLiteral("erreur de socket n° %1%2")
        .arg(code)
        .arg(text.isEmpty() ? QStringLiteral(".") : QStringLiteral(", ") + text);
}

// The text and the list, from a whole stream's payload: the result for the picker.
LocomotiveListFetch::Result readPayload(const QByteArray& payload) {
    LocomotiveListFetch::Result result;
    QByteArray text;
    // A declared size above the limit was refused by the reader already, at its first frame.
    if (InflatePayload(payload, text) != InflateResult::Ok) {
        result.error = QStringLiteral("La liste reçue de la centrale ne se décompresse pas.");
        return result;
    }
    result.error = ParseLocomotiveList(text, result.locomotives);
    result.ok = result.error.isEmpty();
    return result;
}

// Where a reading thread hands its result: the owner's thread, while it still wants it.
struct Relay {
    std::mutex mutex;
    QObject* target = nullptr; // nullptr once the owner has let go
};

} // namespace

struct LocomotiveListFetch::Impl {
    explicit Impl(LocomotiveListFetch* owner) : self(owner) {
        idle.setSingleShot(true);
        overall.setSingleShot(true);
        QObject::connect(&idle, &QTimer::timeout, owner, [this] { timedOut(false); });
        QObject::connect(&overall, &QTimer::timeout, owner, [this] { timedOut(true); });
    }
    ~Impl() { drop(); }

    void begin(const QString& host, std::uint16_t port, Done callback);
    void drop();
    void onNotice();
    void readStream();
    void timedOut(bool overallLimit);
    void fail(QString error);
    void finish(Result result);
    // "... à la centrale H (port TCP P) : erreur de socket n° N, texte."
    QString socketFault(const QString& what, int code) const;

    LocomotiveListFetch* self;
    QTimer idle;
    QTimer overall;
    std::chrono::milliseconds idleTimeout = IdleTimeout;
    std::chrono::milliseconds overallTimeout = OverallTimeout;
    std::unique_ptr<TcpSocket> socket;
    std::optional<ConfigStreamReader> reader;
    std::shared_ptr<Relay> relay; // of the reading thread under way, if any
    Done done;
    bool running = false;
    bool requested = false;
    std::uint64_t generation = 0; // a result of an older fetch is dropped
    QString host;
    std::uint16_t port = 0;
};

QString LocomotiveListFetch::Impl::socketFault(const QString& what, int code) const {
    return QStringLiteral("%1 la centrale %2 (port TCP %3) : %4")
        .arg(what, host)
        .arg(port)
        .arg(socketErrorText(code));
}

void LocomotiveListFetch::Impl::begin(const QString& hostText, std::uint16_t portNumber,
                                      Done callback) {
    drop();
    running = true;
    done = std::move(callback);
    host = hostText;
    port = portNumber;
    reader.emplace(LocomotivesFile);
    requested = false;
    const auto address = ParseDottedIPv4(host.toStdString());
    if (!address) {
        fail(QStringLiteral("L'adresse de la centrale « %1 » n'est pas une adresse IPv4.")
                 .arg(host));
        return;
    }
    try {
        socket = TcpSocket::connectTo(*address, port, [this] { onNotice(); });
    } catch (const SocketError& e) {
        fail(socketFault(QStringLiteral("Connexion impossible à"), e.code()));
        return;
    }
    idle.start(idleTimeout);
    overall.start(overallTimeout);
}

void LocomotiveListFetch::Impl::drop() {
    ++generation;
    running = false;
    idle.stop();
    overall.stop();
    if (relay) {
        // The reading thread goes on by itself; what it hands back goes nowhere.
        const std::lock_guard lock(relay->mutex);
        relay->target = nullptr;
    }
    relay.reset();
    socket.reset();
    reader.reset();
    done = nullptr;
}

void LocomotiveListFetch::Impl::onNotice() {
    if (!running || !socket || socket->state() == TcpSocket::State::Connecting)
        return;
    if (!requested) {
        if (socket->state() != TcpSocket::State::Connected) {
            const int code = socket->error();
            if (code == SocketError::ConnectionRefused)
                fail(QStringLiteral("La centrale %1 refuse la connexion sur le port TCP %2.")
                         .arg(host)
                         .arg(port));
            else
                fail(socketFault(QStringLiteral("Connexion impossible à"), code));
            return;
        }
        const CanFrame request = BuildConfigRequest(LocomotivesFile);
        try {
            socket->sendAll(request.data(), request.size(), 0);
        } catch (const SocketError& e) {
            fail(socketFault(QStringLiteral("La demande de la liste n'a pas pu être envoyée à"),
                             e.code()));
            return;
        }
        requested = true;
        idle.start(idleTimeout);
    }
    readStream();
}

void LocomotiveListFetch::Impl::readStream() {
    std::uint8_t buffer[ReadChunk];
    std::size_t taken = 0;
    while (taken < ReadBudget) {
        const std::size_t n = socket->receive(buffer, sizeof buffer);
        if (n == 0)
            break;
        taken += n;
        const std::size_t before = reader->progress();
        reader->feed(buffer, n);
        if (reader->progress() != before)
            idle.start(idleTimeout); // the stream moved on; the unit's other traffic does not count
        if (!reader->done())
            continue;
        switch (reader->fault()) {
        case ConfigStreamReader::Fault::None: {
            // Whole: the connection is done with; the rest on a thread of its own.
            socket->close();
            idle.stop();
            overall.stop();
            relay = std::make_shared<Relay>();
            relay->target = self;
            std::thread([relay = relay, mine = generation, payload = reader->payload()] {
                Result result = readPayload(payload);
                const std::lock_guard lock(relay->mutex);
                if (relay->target == nullptr)
                    return;
                // Posted under the lock: the owner lets go only after the post, and a posted
                // call of an object that goes is dropped with it.
                auto* fetch = static_cast<LocomotiveListFetch*>(relay->target);
                QMetaObject::invokeMethod(
                    fetch,
                    [fetch, mine, result = std::move(result)]() mutable {
                        Impl& impl = *fetch->m_impl;
                        if (mine != impl.generation || !impl.running)
                            return;
                        impl.relay.reset();
                        impl.finish(std::move(result));
                    },
                    Qt::QueuedConnection);
            }).detach();
            return;
        }
        case ConfigStreamReader::Fault::TooLong:
            fail(QStringLiteral("La liste annoncée par la centrale est trop longue (%1 octets, "
                                "1 Mio au plus).")
                     .arg(reader->length()));
            return;
        case ConfigStreamReader::Fault::TooLarge:
            fail(QStringLiteral("La liste annoncée par la centrale est trop grande (%1 octets "
                                "une fois décompressée, 16 Mio au plus).")
                     .arg(reader->declaredSize()));
            return;
        case ConfigStreamReader::Fault::CrcMismatch:
            fail(QStringLiteral("La liste reçue de la centrale est altérée (somme de contrôle "
                                "fausse)."));
            return;
        }
    }
    if (socket->state() == TcpSocket::State::Failed)
        fail(socketFault(QStringLiteral("La connexion a été rompue avec"), socket->error()));
    else if (socket->state() == TcpSocket::State::Closed)
        fail(QStringLiteral("La centrale %1 a fermé la connexion avant la fin de la liste.")
                 .arg(host));
}

void LocomotiveListFetch::Impl::timedOut(bool overallLimit) {
    if (!running || relay)
        return;
    if (overallLimit) {
        fail(QStringLiteral("Lecture de la liste arrêtée : la liste n'était pas entière %1 s "
                            "après la connexion.")
                 .arg(seconds(overallTimeout)));
        return;
    }
    const QString s = seconds(idleTimeout);
    if (!socket || socket->state() == TcpSocket::State::Connecting)
        fail(QStringLiteral("La centrale %1 ne répond pas sur le port TCP %2 (rien en %3 s).")
                 .arg(host)
                 .arg(port)
                 .arg(s));
    else if (!reader->headerSeen())
        fail(QStringLiteral("Aucune liste n'est venue : la centrale n'a pas commencé l'envoi de "
                            "la liste (rien en %1 s).")
                 .arg(s));
    else
        fail(QStringLiteral("Lecture de la liste arrêtée : la liste n'avance plus depuis %1 s.")
                 .arg(s));
}

void LocomotiveListFetch::Impl::fail(QString error) {
    // Later, from the event loop, as every outcome.
    if (socket)
        socket->close();
    idle.stop();
    overall.stop();
    const std::uint64_t mine = generation;
    QMetaObject::invokeMethod(
        self,
        [this, mine, error = std::move(error)] {
            if (mine != generation || !running)
                return;
            Result result;
            result.error = error;
            finish(std::move(result));
        },
        Qt::QueuedConnection);
}

void LocomotiveListFetch::Impl::finish(Result result) {
    // Runs from the event loop, never inside a socket's notice: the socket can go.
    Done callback = std::move(done);
    done = nullptr;
    running = false;
    ++generation;
    socket.reset();
    reader.reset();
    if (callback)
        callback(result);
}

LocomotiveListFetch::LocomotiveListFetch(QObject* parent)
    : QObject(parent), m_impl(std::make_unique<Impl>(this)) {}

LocomotiveListFetch::~LocomotiveListFetch() = default;

void LocomotiveListFetch::start(const QString& host, std::uint16_t port, Done done) {
    m_impl->begin(host, port, std::move(done));
}

void LocomotiveListFetch::cancel() {
    m_impl->drop();
}

bool LocomotiveListFetch::running() const {
    return m_impl->running;
}

void LocomotiveListFetch::setTimeouts(std::chrono::milliseconds idle,
                                      std::chrono::milliseconds overall) {
    m_impl->idleTimeout = idle;
    m_impl->overallTimeout = overall;
}

} // namespace velloran
