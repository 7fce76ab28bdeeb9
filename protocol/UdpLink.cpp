#include "UdpLink.h"

#include <QCoreApplication>
#include <QEvent>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace velloran {

struct UDPServer::Shared {
    std::mutex mutex;
    std::condition_variable handled;
    bool pending = false;  // a burst is posted and not yet handled
    bool stopping = false; // the listener is being stopped
};

// The posted hand-off. Its destruction, after the handler ran or when Qt discards it,
// releases the listener thread.
class UDPServer::Delivery : public QEvent {
public:
    static inline const QEvent::Type Kind = static_cast<QEvent::Type>(QEvent::registerEventType());

    Delivery(std::vector<Datagram> burst, std::shared_ptr<Shared> shared)
        : QEvent(Kind), datagrams(std::move(burst)), m_shared(std::move(shared)) {}
    ~Delivery() override {
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->pending = false;
        }
        m_shared->handled.notify_all();
    }
    bool stopping() const {
        std::lock_guard lock(m_shared->mutex);
        return m_shared->stopping;
    }

    std::vector<Datagram> datagrams;

private:
    std::shared_ptr<Shared> m_shared;
};

UDPServer::UDPServer(std::uint32_t address, std::uint16_t port, Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler)), m_shared(std::make_shared<Shared>()) {
    m_socket.bind(address, port);
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) throw SocketError::fromErrno(errno);
    m_thread = std::thread([this] { run(); });
}

UDPServer::~UDPServer() {
    stop();
    for (int fd : m_wake)
        if (fd >= 0) ::close(fd);
}

void UDPServer::stop() {
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
    }
    m_shared->handled.notify_all();
    if (m_wake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(m_wake[1], &byte, 1);
    }
    if (m_thread.joinable()) m_thread.join();
}

void UDPServer::run() {
    pollfd fds[2] = {{m_socket.handle(), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    for (;;) {
        fds[0].revents = fds[1].revents = 0;
        const int ready = ::poll(fds, 2, 1000);
        {
            std::lock_guard lock(m_shared->mutex);
            if (m_shared->stopping) return;
        }
        if (ready <= 0 || !(fds[0].revents & (POLLIN | POLLERR))) continue;

        std::vector<Datagram> burst;
        m_socket.receiveWaiting(burst, MaxBurst, ReceiveBufferSize);
        // A datagram of 0 bytes is read and dropped.
        std::erase_if(burst, [](const Datagram& d) { return d.bytes.empty(); });
        if (burst.empty()) continue;

        std::unique_lock lock(m_shared->mutex);
        if (m_shared->stopping) return;
        m_shared->pending = true;
        QCoreApplication::postEvent(this, new Delivery(std::move(burst), m_shared));
        m_shared->handled.wait(lock, [this] { return !m_shared->pending || m_shared->stopping; });
    }
}

bool UDPServer::event(QEvent* event) {
    if (event->type() != Delivery::Kind) return QObject::event(event);
    auto* delivery = static_cast<Delivery*>(event);
    std::uint32_t lastAddress = 0;
    QString lastSender;
    for (const Datagram& d : delivery->datagrams) {
        if (delivery->stopping()) break;
        if (lastSender.isEmpty() || d.senderAddress != lastAddress) {
            lastAddress = d.senderAddress;
            lastSender = QString::fromStdString(DottedIPv4(d.senderAddress));
        }
        // An error raised while a report is handled is dropped; the next datagram goes on.
        try {
            m_handler(d.bytes.data(), d.bytes.size(), lastSender);
        } catch (...) {
        }
    }
    return true;
}

UDPClient::UDPClient() {
    m_socket.bind(0, 0);
}

void UDPClient::send(const std::uint8_t* data, std::size_t size, const QString& host,
                     std::uint16_t port) {
    const auto address = ParseDottedIPv4(host.toStdString());
    if (!address) throw SocketError::fromErrno(EDESTADDRREQ);
    m_socket.sendTo(data, size, *address, port);
}

} // namespace velloran
