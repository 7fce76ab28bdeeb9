// SPDX-License-Identifier: GPL-3.0-or-later
// The fetch runs on the thread that owns the object: the socket's notices come from its event
// loop, and each one takes at most ReadBudget bytes before that loop gets its turn again. The
// whole stream's inflate and reading (a few milliseconds for a large list, more on a busy
// machine) run on a thread of their own, so the owner's thread is never held up by them either.
#include "LocomotiveListFetch.h"

#include "ConfigStream.h"
#include "SocketError.h"
#include "TcpSocket.h"
#include "UdpSocket.h"

#include <QLocale>
#include <QTimer>

#include <optional>
#include <thread>

namespace velloran {

namespace {

// Fetches the locomotive list as a chain of event-loop steps: connect, send one request, feed the
// received bytes to a stream reader, then inflate and parse the payload on a worker thread. An
// idle timer covers the connect and the wait for data, and is restarted when the request is sent
// and whenever the stream advances. Success and failure both come back as queued calls that end in
// the same finishing step, which calls the callback. Each queued call carries the generation
// number it was made under, so one left over from a cancelled or finished fetch does nothing.
constexpr std::size_t ReadChunk = 16 * 1024;
// Sixteen full chunks use up the budget, after which the read loop returns to the event loop.
constexpr std::size_t ReadBudget = 256 * 1024;

// Three significant digits with a French decimal comma: 5000 ms gives "5", 2500 ms gives "2,5".
QString seconds(std::chrono::milliseconds timeout) {
    return QLocale(QLocale::French).toString(static_cast<double>(timeout.count()) / 1000.0, 'g', 3);
}

// The text and the list, from a whole stream's payload: the result for the picker.
LocomotiveListFetch::Result readPayload(const QByteArray& payload) {
    LocomotiveListFetch::Result result;
    QByteArray text;
    // The early returns leave ok at its default false, so only a text that inflated reaches the
    // parser.
    switch (InflatePayload(payload, text)) {
    case InflateResult::Ok:
        break;
    case InflateResult::TooLarge:
        result.error = QStringLiteral("La liste annoncée par la centrale est trop grande (plus "
                                      "de 16 Mio une fois décompressée).");
        return result;
    case InflateResult::Broken:
        result.error = QStringLiteral("La liste reçue de la centrale ne se décompresse pas.");
        return result;
    }
    result.error = ParseLocomotiveList(text, result.locomotives);
    // The parser reports success by an empty string, so a non-empty one is both the failure and
    // its message.
    result.ok = result.error.isEmpty();
    return result;
}

} // namespace

// Apart from the worker's reading of its own payload copy, all of this state is used on the
// owner's thread, so it needs no lock.
struct LocomotiveListFetch::Impl {
    explicit Impl(LocomotiveListFetch* owner) : self(owner) {
        idle.setSingleShot(true);
        QObject::connect(&idle, &QTimer::timeout, owner, [this] { timedOut(); });
    }
    ~Impl() { drop(); }

    void begin(const QString& host, std::uint16_t port, Done callback);
    void drop();
    void onNotice();
    void readStream();
    void timedOut();
    void fail(QString error);
    void finish(Result result);

    LocomotiveListFetch* self;
    QTimer idle;
    // Read each time the timer is started, and again for the text of a timeout message.
    std::chrono::milliseconds timeout = IdleTimeout;
    std::unique_ptr<TcpSocket> socket;
    std::optional<ConfigStreamReader> reader;
    // Joinable from the moment the stream is whole until its result is taken or dropped;
    // timedOut() relies on that.
    std::thread worker; // reading a whole stream
    Done done;
    bool running = false;
    // Until this is set, a socket that is neither connecting nor connected means the connect
    // failed, not that the list was cut short.
    bool requested = false;
    std::uint64_t generation = 0; // a result of an older fetch is dropped
    QString host;
    std::uint16_t port = 0;
};

void LocomotiveListFetch::Impl::begin(const QString& hostText, std::uint16_t portNumber,
                                      Done callback) {
    // Ends any earlier fetch without calling its callback, and leaves worker empty: assigning to a
    // std::thread that is still joinable would terminate the program.
    drop();
    // Set, like done, before the first possible fail(), whose queued call does nothing unless
    // running is true.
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
        socket = TcpSocket::connectTo(*address, port);
        socket->watch([this] { onNotice(); });
    } catch (const SocketError& e) {
        fail(QStringLiteral("Connexion impossible à la centrale (port TCP %1) : %2")
                 .arg(port)
                 .arg(QString::fromUtf8(e.what()).simplified()));
        return;
    }
    // Started before the connection is up, so a unit that never answers the connect also ends in
    // timedOut().
    idle.start(timeout);
}

void LocomotiveListFetch::Impl::drop() {
    // Moved on before the join, so a result the worker posts meanwhile carries an old number:
    // posted under 3, it finds 4 and is ignored.
    ++generation;
    running = false;
    idle.stop();
    // The worker uses this object to post its result, so it must have ended before the object
    // goes; destroying a joinable std::thread would also terminate the program.
    if (worker.joinable())
        worker.join(); // its result is dropped: the generation has moved on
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
            // 10061 is the Winsock code for a refused connection; it gets a plainer message than
            // the numbered one below.
            if (code == 10061) {
                fail(QStringLiteral("La centrale %1 refuse la connexion sur le port TCP %2.")
                         .arg(host)
                         .arg(port));
            } else {
                const QString text = QString::fromStdString(SocketErrorText(code));
                fail(QStringLiteral("Connexion impossible à la centrale %1 (port TCP %2) : "
                                    "erreur de socket n° %3%4")
                         .arg(host)
                         .arg(port)
                         .arg(code)
                         .arg(text.isEmpty() ? QStringLiteral(".") : QStringLiteral(", ") + text));
            }
            return;
        }
        const CanFrame request = BuildConfigRequest(LocomotivesFile);
        try {
            socket->sendAll(request.data(), request.size(), 0);
        } catch (const SocketError&) {
            fail(QStringLiteral("La centrale a fermé la connexion avant la fin de la liste."));
            return;
        }
        // From here notices go straight to reading. The timer starts afresh, so time spent
        // connecting is not taken from the wait for the answer.
        requested = true;
        idle.start(timeout);
    }
    readStream();
}

// Reads until the socket has nothing more, the budget is used up or the reader is done. Every
// outcome of a done reader returns, so nothing is fed to it afterwards.
void LocomotiveListFetch::Impl::readStream() {
    std::uint8_t buffer[ReadChunk];
    std::size_t taken = 0;
    while (taken < ReadBudget) {
        // Zero ends the loop but does not tell why; the socket's state, checked after the loop,
        // separates a lost connection from a pause in the data.
        const std::size_t n = socket->receive(buffer, sizeof buffer);
        if (n == 0)
            break;
        taken += n;
        const std::size_t before = reader->progress();
        reader->feed(buffer, n);
        if (reader->progress() != before)
            idle.start(timeout); // the stream moved on; the unit's other traffic does not count
        if (!reader->done())
            continue;
        switch (reader->fault()) {
        case ConfigStreamReader::Fault::None: {
            // Whole: the connection is done with; the rest on a thread of its own.
            socket->close();
            idle.stop();
            const std::uint64_t mine = generation;
            // The payload is copied into the closure here, on the owner's thread, so the worker
            // never touches the reader, which drop() and finish() destroy.
            worker = std::thread([this, mine, payload = reader->payload()] {
                Result result = readPayload(payload);
                // The owner joins this thread before it goes: it is still there.
                QMetaObject::invokeMethod(
                    self,
                    [this, mine, result = std::move(result)]() mutable {
                        // The call may already be queued when the fetch is cancelled or replaced,
                        // so the check has to be made here, when it runs, and not when it is
                        // posted.
                        if (mine != generation || !running)
                            return;
                        // The worker has posted its result and has next to nothing left to do, so
                        // this wait is short.
                        if (worker.joinable())
                            worker.join();
                        finish(std::move(result));
                    },
                    Qt::QueuedConnection);
            });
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
    // Reached only while the list is incomplete, since a done reader has returned above; a
    // connection that is still open just waits for the next notice.
    if (socket->state() == TcpSocket::State::Closed || socket->state() == TcpSocket::State::Failed)
        fail(QStringLiteral("La centrale a fermé la connexion avant la fin de la liste."));
}

void LocomotiveListFetch::Impl::timedOut() {
    // With a worker present the whole stream has arrived, so silence from the unit is no longer a
    // fault.
    if (!running || worker.joinable())
        return;
    const QString s = seconds(timeout);
    // The message follows how far the fetch got: no connection yet, connected but no stream
    // header, or a stream that began and then stalled.
    if (!socket || socket->state() == TcpSocket::State::Connecting)
        fail(QStringLiteral("La centrale %1 ne répond pas sur le port TCP %2 (rien en %3 s).")
                 .arg(host)
                 .arg(port)
                 .arg(s));
    else if (!reader->headerSeen())
        fail(QStringLiteral("La centrale n'a pas envoyé la liste des locomotives (rien en %1 s).")
                 .arg(s));
    else
        fail(QStringLiteral("La lecture de la liste s'est arrêtée : rien reçu de la centrale "
                            "depuis %1 s.")
                 .arg(s));
}

// Closes the socket at once but leaves running true until the queued call. If two failures are
// queued for one fetch, the first to run moves the generation on and the second is dropped, so the
// callback runs once.
void LocomotiveListFetch::Impl::fail(QString error) {
    // Later, from the event loop, as every outcome.
    if (socket)
        socket->close();
    idle.stop();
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

// The callback is moved out and called last, when the state is already cleared, so it can start a
// new fetch without having that one's state wiped here.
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

// Defined here because unique_ptr needs the complete Impl to delete it. Impl goes before the
// QObject base, so the worker is joined while its target object still exists.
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

// A timer already running keeps its old interval; the new one applies from the next time it is
// started.
void LocomotiveListFetch::setIdleTimeout(std::chrono::milliseconds timeout) {
    m_impl->timeout = timeout;
}

} // namespace velloran
