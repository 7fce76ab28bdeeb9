// SPDX-License-Identifier: GPL-3.0-or-later
// TCP on POSIX sockets: every socket non-blocking; a connect under way is watched for
// writability and then for reading, with Qt's socket notifiers. The errno values are turned into
// Windows socket numbers as in UdpSocketPosix.cpp.
#include "TcpSocket.h"

#include "UdpSocket.h"
#include "UdpSocketSystem.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

namespace velloran {

namespace {

int codeOf(int systemError) {
    const int code = SocketErrorCode(systemError);
    return code != 0 ? code : systemError;
}

// ms left until deadline, at least 0.
int msLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

struct TcpSocket::System {
    int fd = -1;
    // The event loop's watch: a context for the notice that comes "later", and the notifiers.
    std::unique_ptr<QObject> context; // made by watch(): the sim's threads make no QObject
    std::unique_ptr<QSocketNotifier> readable;
    std::unique_ptr<QSocketNotifier> writable; // only while connecting
    Notice notice;
};

TcpSocket::TcpSocket() : m_system(std::make_unique<System>()) {}

TcpSocket::~TcpSocket() {
    close();
}

std::unique_ptr<TcpSocket> TcpSocket::connectTo(std::uint32_t address, std::uint16_t port,
                                                Notice notice) {
    std::unique_ptr<TcpSocket> s(new TcpSocket);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw SystemSocketError(errno);
    s->m_system->fd = fd;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const sockaddr_in sa = detail::Endpoint(address, port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) {
        s->m_state = State::Connected;
    } else if (errno != EINPROGRESS && errno != EINTR) {
        // Interrupted by a signal, the connect goes on by itself as one in progress does (a
        // second connect would only say EALREADY): its end is watched the same way.
        s->m_state = State::Failed;
        s->m_error = codeOf(errno);
    }
    s->watch(std::move(notice));
    return s;
}

std::unique_ptr<TcpSocket> TcpSocket::adopt(std::uintptr_t handle) {
    std::unique_ptr<TcpSocket> s(new TcpSocket);
    s->m_system->fd = static_cast<int>(handle);
    s->m_state = State::Connected;
    const int one = 1;
    ::setsockopt(s->m_system->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
}

void TcpSocket::watch(Notice notice) {
    System& sys = *m_system;
    sys.notice = std::move(notice);
    sys.context = std::make_unique<QObject>();
    if (m_state == State::Failed) {
        QTimer::singleShot(0, sys.context.get(), [this] { m_system->notice(); });
        return;
    }
    sys.readable = std::make_unique<QSocketNotifier>(sys.fd, QSocketNotifier::Read);
    QObject::connect(sys.readable.get(), &QSocketNotifier::activated, sys.context.get(),
                     [this] { m_system->notice(); });
    if (m_state == State::Connected) {
        QTimer::singleShot(0, sys.context.get(), [this] { m_system->notice(); });
        return;
    }
    // Connecting: writable (or failed) once the connect has ended.
    sys.readable->setEnabled(false);
    sys.writable = std::make_unique<QSocketNotifier>(sys.fd, QSocketNotifier::Write);
    QObject::connect(sys.writable.get(), &QSocketNotifier::activated, sys.context.get(), [this] {
        System& s = *m_system;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        s.writable->setEnabled(false);
        if (error != 0) {
            m_state = State::Failed;
            m_error = codeOf(error);
        } else {
            m_state = State::Connected;
            s.readable->setEnabled(true);
        }
        s.notice();
    });
}

std::size_t TcpSocket::receive(std::uint8_t* buffer, std::size_t capacity) {
    if (m_state != State::Connected || capacity == 0)
        return 0;
    ssize_t n;
    do {
        n = ::recv(m_system->fd, buffer, capacity, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n > 0)
        return static_cast<std::size_t>(n);
    if (n == 0) {
        m_state = State::Closed;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
        m_state = State::Failed;
        m_error = codeOf(errno);
    } else {
        return 0;
    }
    // Ended: no more notices.
    if (m_system->readable)
        m_system->readable->setEnabled(false);
    return 0;
}

void TcpSocket::sendAll(const std::uint8_t* data, std::size_t size, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (size > 0) {
        const ssize_t n = ::send(m_system->fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            throw SystemSocketError(errno);
        pollfd p{m_system->fd, POLLOUT, 0};
        if (::poll(&p, 1, msLeft(deadline)) == 0)
            throw SocketError::system(SocketError::TimedOut);
    }
}

bool TcpSocket::waitReadable(int timeoutMs) {
    if (m_system->fd < 0)
        return false;
    pollfd p{m_system->fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

void TcpSocket::close() {
    // The notifiers stay until the destructor: close() may run inside one's notice.
    System& sys = *m_system;
    if (sys.readable)
        sys.readable->setEnabled(false);
    if (sys.writable)
        sys.writable->setEnabled(false);
    if (sys.fd >= 0) {
        ::close(sys.fd);
        sys.fd = -1;
    }
    if (m_state == State::Connecting || m_state == State::Connected)
        m_state = State::Closed;
}

} // namespace velloran
