// SPDX-License-Identifier: GPL-3.0-or-later
// The listening socket on POSIX sockets; what it accepts is a TcpSocket.
#include "TcpListener.h"

#include "UdpSocket.h"
#include "UdpSocketSystem.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace velloran {

TcpListener::TcpListener(std::uint32_t address, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw SystemSocketError(errno);
    // As a server does: a restarted one may bind again while old connections wait out their
    // time.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in sa = detail::Endpoint(address, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(fd, 8) != 0) {
        const int error = errno;
        ::close(fd);
        throw SocketError::bindFailed(SocketErrorCode(error));
    }
    m_socket = static_cast<std::uintptr_t>(fd);
}

TcpListener::~TcpListener() {
    ::close(static_cast<int>(m_socket));
}

std::uint16_t TcpListener::localPort() const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(static_cast<int>(m_socket), reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        throw SystemSocketError(errno);
    return detail::PortOf(sa);
}

std::unique_ptr<TcpSocket> TcpListener::accept(int timeoutMs) {
    const int fd = static_cast<int>(m_socket);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return nullptr;
    const int client = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0)
        return nullptr;
    return TcpSocket::adopt(static_cast<std::uintptr_t>(client));
}

} // namespace velloran
