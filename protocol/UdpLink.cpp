// SPDX-License-Identifier: GPL-3.0-or-later
#include "UdpLink.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <chrono>
#include <utility>

namespace velloran {

namespace {
const QEvent::Type DeliveryEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}

UDPServer::UDPServer(std::uint32_t address, std::uint16_t port, Handler handler, QObject* parent,
                     Watch watch)
    : QObject(parent), m_handler(std::move(handler)),
      m_pipeline(std::make_unique<ReceivePipeline>()) {
    m_socket.bind(address, port);
    // The owner's thread is told by the socket itself when a datagram arrives: no hand-off from
    // the listener (one wake-up of a thread less) while it handles events. Where the socket cannot
    // be watched so, every datagram comes through the listener's hand-off. The watch comes before
    // the thread, which then waits beside it.
    if (watch == Watch::EventLoop)
        m_watch = m_socket.watchFromEventLoop([this](bool now) { receiveHere(now); });
    m_thread = std::thread([this] { run(); });
}

UDPServer::~UDPServer() {
    stop();
}

void UDPServer::stop() {
    {
        std::lock_guard lock(m_pipeline->mutex);
        m_pipeline->stopping = true;
    }
    // From another thread the owner's thread turns it off at its next notice (receiveHere).
    if (m_watch && QThread::currentThread() == thread())
        m_watch->stop();
    m_pipeline->freed.notify_all();
    m_socket.interruptWaits();
    if (m_thread.joinable())
        m_thread.join();
}

std::size_t UDPServer::datagramsReceived() const {
    return m_pipeline->received;
}

void UDPServer::run() {
    ReceivePipeline& p = *m_pipeline;
    // Where the owner's thread is told by the socket, it takes what arrives whenever it handles
    // events, a handler's pumping included: the listener is for when it does not (it is in a
    // long handler, or its thread is not running). So once a datagram has come, the listener
    // looks at the owner once a turn, and at the socket again only when the owner has not
    // looked at it for a whole turn: it then takes what waits. (Under Wine every wait is a
    // request to its server, which serves the owner's too.)
    constexpr auto OwnersTurn = std::chrono::milliseconds(1);
    for (;;) {
        const bool readable = m_socket.waitReadable(1000);
        if (p.stopping)
            return;
        if (!readable)
            continue;
        if (m_watch) {
            std::size_t looks = p.ownerLooks;
            std::size_t looksThen;
            do {
                looksThen = looks;
                std::this_thread::sleep_for(OwnersTurn);
                if (p.stopping)
                    return;
                looks = p.ownerLooks;
            } while (looks != looksThen);
            if (!m_socket.waitReadable(0))
                continue;
        }

        std::unique_lock lock(p.mutex);
        // While the owner is busy, what arrives joins the bursts not yet handled; when every
        // burst is full, the listener waits until one is free.
        p.freed.wait(lock, [&p] { return p.stopping || !p.scheduled || p.anyRoom(); });
        if (p.stopping)
            return;
        if (p.scheduled) {
            p.readAhead(m_socket);
            continue;
        }
        if (!p.receiveBurst(m_socket))
            continue;
        p.scheduled = true;
        lock.unlock();
        QCoreApplication::postEvent(this, new QEvent(DeliveryEvent));
    }
}

// The socket told the owner's thread that a datagram is waiting. When no hand-off is pending or
// running, nothing received is waiting either: what is waiting now is the next in order, and this
// thread takes it, and handles it at once when the watch says so (otherwise through a posted
// hand-off, behind the events that came meanwhile). When a hand-off is pending or running (this
// is then called inside the pumping of a handler, or just before a posted hand-off), the watch
// is paused until that burst is done, and the burst takes what has arrived at its end.
void UDPServer::receiveHere(bool now) {
    ReceivePipeline& p = *m_pipeline;
    {
        std::lock_guard lock(p.mutex);
        if (p.stopping) {
            m_watch->stop();
            return;
        }
        ++p.ownerLooks;
        if (p.scheduled) {
            // The burst handled now, or the one posted, takes what waits when it is done: the
            // socket need not tell again meanwhile.
            if (!std::exchange(p.noticesPaused, true))
                m_watch->setPaused(true);
            return;
        }
        if (!p.receiveBurst(m_socket, now ? UdpSocket::TakeNow : SIZE_MAX))
            return;
        p.scheduled = true;
    }
    if (now)
        deliverNext();
    else
        QCoreApplication::postEvent(this, new QEvent(DeliveryEvent));
}

bool UDPServer::event(QEvent* event) {
    if (event->type() != DeliveryEvent)
        return QObject::event(event);
    deliverNext();
    return true;
}

// Handles the oldest ready burst, and what joins it meanwhile, then posts the next hand-off if
// another burst is ready: events that came meanwhile (input, painting) are handled first.
void UDPServer::deliverNext() {
    ReceivePipeline& p = *m_pipeline;
    DatagramBurst* burst;
    {
        std::lock_guard lock(p.mutex);
        if (p.stopping || p.ready.empty()) {
            p.scheduled = false;
            return;
        }
        burst = p.ready.front();
        p.ready.pop_front();
        p.handled = burst;
        p.handledSize.store(burst->size(), std::memory_order_relaxed);
        ++p.ownerLooks;
    }
    // The handler raises nothing (see the header); if it did, the program ends here.
    const auto deliver = [this](const std::uint8_t* data, std::size_t size,
                                const QString& sender) noexcept { m_handler(data, size, sender); };
    bool post;
    for (std::size_t i = 0;;) {
        for (const std::size_t n = p.handledSize.load(std::memory_order_acquire);
             i < n && !p.stopping; ++i) {
            // A datagram of 0 bytes is read and dropped.
            if (burst->length(i) == 0)
                continue;
            if (p.lastSender.isEmpty() || burst->senderAddress(i) != p.lastAddress) {
                p.lastAddress = burst->senderAddress(i);
                p.lastSender = QString::fromStdString(DottedIPv4(p.lastAddress));
            }
            // The sender's text stays as it is while the handler runs: bursts are never handled
            // nested.
            deliver(burst->data(i), burst->length(i), p.lastSender);
        }
        std::unique_lock lock(p.mutex);
        if (!p.stopping && i < burst->size())
            continue; // more joined it after the count was read
        // The socket told while the burst was handled, and its notices are paused: what has
        // arrived meanwhile joins the burst, as the watch would take it when told.
        if (p.noticesPaused && !p.stopping && p.ready.empty() && burst->room() > 0) {
            ++p.ownerLooks;
            p.receiveInto(m_socket, *burst, UdpSocket::TakeNow);
            if (i < burst->size())
                continue;
        }
        p.handled = nullptr;
        burst->clear();
        p.free.push_back(burst);
        post = p.scheduled = !p.stopping && !p.ready.empty();
        const bool resume = std::exchange(p.noticesPaused, false) && !p.stopping;
        lock.unlock();
        // The socket tells at once if anything waits.
        if (resume)
            m_watch->setPaused(false);
        break;
    }
    p.freed.notify_one();
    if (post)
        QCoreApplication::postEvent(this, new QEvent(DeliveryEvent));
}

UDPClient::UDPClient() {
    m_socket.bind(0, 0);
}

void UDPClient::send(const std::uint8_t* data, std::size_t size, const QString& host,
                     std::uint16_t port) {
    // The window sends every command to the same host: its text is read once.
    if (!m_hostValid || host != m_host) {
        const auto address = ParseDottedIPv4(host.toStdString());
        if (!address)
            throw SocketError::system(SocketError::DestinationAddressRequired);
        m_host = host;
        m_address = *address;
        m_hostValid = true;
    }
    m_socket.sendTo(data, size, m_address, port);
}

} // namespace velloran
