// SPDX-License-Identifier: GPL-3.0-or-later
#include "UdpLink.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <atomic>
#include <deque>
#include <utility>

namespace velloran {

namespace {
const QEvent::Type DeliveryEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}

// The bursts between the two threads. Each is in exactly one place: free (the listener may fill
// it), ready (filled, waiting for the owner, oldest first) or being handled by the owner.
// Everything here is guarded by the mutex, except the stop flag, which the owner reads between
// two datagrams.
struct UDPServer::Pipeline {
    std::mutex mutex;
    std::condition_variable freed;
    std::atomic<bool> stopping{false};
    bool scheduled = false; // a hand-off is posted or running; at most one at a time
    std::vector<std::unique_ptr<DatagramBurst>> storage;
    std::deque<DatagramBurst*> free;
    std::deque<DatagramBurst*> ready;
    std::atomic<std::size_t> received{0};
    // The owner's thread only: the last sender and its text, kept from burst to burst, so a
    // datagram from the same sender as the one before costs no conversion.
    std::uint32_t lastAddress = 0;
    QString lastSender;

    // Under the mutex, by either thread: receives what has arrived into a free burst and puts it
    // behind the ready ones; false when every burst is taken or nothing was kept. The bursts are
    // made when first needed: a listener that gets no traffic costs nothing. Both threads
    // receive only here, under the mutex, so the bursts keep the order of arrival.
    bool receiveBurst(UdpSocket& socket);
    void receiveInto(UdpSocket& socket, DatagramBurst& burst) {
        received += socket.receiveWaiting(burst);
    }
    bool anyFree() const { return !free.empty() || storage.size() < Bursts; }
};

bool UDPServer::Pipeline::receiveBurst(UdpSocket& socket) {
    if (free.empty() && storage.size() < Bursts) {
        storage.push_back(std::make_unique<DatagramBurst>(MaxBurst, ReceiveBufferSize));
        free.push_back(storage.back().get());
    }
    if (free.empty())
        return false;
    DatagramBurst* burst = free.front();
    receiveInto(socket, *burst);
    if (burst->empty()) {
        burst->clear(); // the other thread took them first, or every one was too long
        return false;
    }
    free.pop_front();
    ready.push_back(burst);
    return true;
}

UDPServer::UDPServer(std::uint32_t address, std::uint16_t port, Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler)), m_pipeline(std::make_unique<Pipeline>()) {
    m_socket.bind(address, port);
    m_thread = std::thread([this] { run(); });
    // The owner's thread wakes up by itself when a datagram arrives while it waits for events:
    // no hand-off from the listener (one wake-up of a thread less) when it was idle. Where the
    // socket cannot be watched so, every datagram comes through the listener's hand-off.
    if (const std::intptr_t handle = m_socket.eventLoopHandle(); handle >= 0) {
        m_notifier =
            std::make_unique<QSocketNotifier>(static_cast<qintptr>(handle), QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { receiveHere(); });
    }
}

UDPServer::~UDPServer() {
    stop();
}

void UDPServer::stop() {
    {
        std::lock_guard lock(m_pipeline->mutex);
        m_pipeline->stopping = true;
    }
    // From another thread the owner's thread turns it off at its next wake-up (receiveHere).
    if (m_notifier && QThread::currentThread() == thread())
        m_notifier->setEnabled(false);
    m_pipeline->freed.notify_all();
    m_socket.interruptWaits();
    if (m_thread.joinable())
        m_thread.join();
}

std::size_t UDPServer::datagramsReceived() const {
    return m_pipeline->received;
}

void UDPServer::run() {
    Pipeline& p = *m_pipeline;
    for (;;) {
        const bool readable = m_socket.waitReadable(1000);
        if (p.stopping)
            return;
        if (!readable)
            continue;

        std::unique_lock lock(p.mutex);
        // While the owner is busy, what arrives joins the newest burst not yet handed over.
        if (!p.ready.empty() && p.ready.back()->room() > 0) {
            p.receiveInto(m_socket, *p.ready.back());
            continue;
        }
        p.freed.wait(lock, [&p] { return p.stopping || p.anyFree(); });
        if (p.stopping)
            return;
        if (!p.receiveBurst(m_socket))
            continue;
        const bool post = !std::exchange(p.scheduled, true);
        lock.unlock();
        if (post)
            QCoreApplication::postEvent(this, new QEvent(DeliveryEvent));
    }
}

// The socket is readable and the owner's thread woke up for it. When no hand-off is pending or
// running, nothing received is waiting either: what is waiting now is the next in order, and this
// thread takes it and handles it at once. Otherwise the listener takes it into the ready bursts
// (this is then called inside the pumping of a handler, or just before a posted hand-off).
void UDPServer::receiveHere() {
    Pipeline& p = *m_pipeline;
    {
        std::lock_guard lock(p.mutex);
        if (p.stopping) {
            m_notifier->setEnabled(false);
            return;
        }
        if (p.scheduled)
            return;
        if (!p.receiveBurst(m_socket))
            return;
        p.scheduled = true;
    }
    deliverNext();
}

bool UDPServer::event(QEvent* event) {
    if (event->type() != DeliveryEvent)
        return QObject::event(event);
    deliverNext();
    return true;
}

// Handles the oldest ready burst, then posts the next hand-off if another burst is ready: events
// that came meanwhile (input, painting) are handled first.
void UDPServer::deliverNext() {
    Pipeline& p = *m_pipeline;
    DatagramBurst* burst;
    {
        std::lock_guard lock(p.mutex);
        if (p.stopping || p.ready.empty()) {
            p.scheduled = false;
            return;
        }
        burst = p.ready.front();
        p.ready.pop_front();
    }
    // The handler raises nothing (see the header); if it did, the program ends here.
    const auto deliver = [this](const std::uint8_t* data, std::size_t size,
                                const QString& sender) noexcept { m_handler(data, size, sender); };
    for (std::size_t i = 0; i < burst->size() && !p.stopping; ++i) {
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
    bool post;
    {
        std::lock_guard lock(p.mutex);
        burst->clear();
        p.free.push_back(burst);
        post = p.scheduled = !p.stopping && !p.ready.empty();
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
