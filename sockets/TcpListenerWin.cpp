// SPDX-License-Identifier: GPL-3.0-or-later
// The listening socket on Winsock; what it accepts is a TcpSocket.
#include "TcpListener.h"

#include "UdpSocket.h"
#include "UdpSocketSystem.h"

namespace velloran {

namespace {

// Opens an IPv4 listening socket in the constructor and hands out its connections one at a time.
// accept waits in select for a pending connection and passes the new handle to TcpSocket::adopt,
// so from then on that TcpSocket owns it. The listener keeps its own handle as an integer,
// converted back by socketOf for each call, until the destructor closes it.
SOCKET socketOf(std::uintptr_t handle) {
    return static_cast<SOCKET>(handle);
}

SOCKET newListeningSocket() {
    detail::StartWinsock();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        throw SystemSocketError(::WSAGetLastError());
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return s;
}

// select() on one socket: readable within timeoutMs.
bool readableWithin(SOCKET s, int timeoutMs) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    // For example, 2500 ms becomes 2 s and 500000 microseconds.
    timeval timeout{timeoutMs / 1000, timeoutMs % 1000 * 1000};
    return ::select(0, &set, nullptr, nullptr, &timeout) > 0;
}

} // namespace

TcpListener::TcpListener(std::uint32_t address, std::uint16_t port) {
    const SOCKET s = newListeningSocket();
    const sockaddr_in sa = detail::Endpoint(address, port);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s, 8) != 0) {
        // Read before closesocket, which may replace the thread's last error. The handle has to be
        // closed here because the destructor does not run when the constructor throws.
        const int error = ::WSAGetLastError();
        ::closesocket(s);
        throw SocketError::bindFailed(SocketErrorCode(error));
    }
    m_socket = static_cast<std::uintptr_t>(s);
}

TcpListener::~TcpListener() {
    ::closesocket(socketOf(m_socket));
}

std::uint16_t TcpListener::localPort() const {
    sockaddr_in sa{};
    int len = sizeof sa;
    if (::getsockname(socketOf(m_socket), reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        throw SystemSocketError(::WSAGetLastError());
    return detail::PortOf(sa);
}

std::unique_ptr<TcpSocket> TcpListener::accept(int timeoutMs) {
    const SOCKET listening = socketOf(m_socket);
    if (!readableWithin(listening, timeoutMs))
        return nullptr;
    const SOCKET client = ::accept(listening, nullptr, nullptr);
    if (client == INVALID_SOCKET)
        return nullptr;
    return TcpSocket::adopt(static_cast<std::uintptr_t>(client));
}

} // namespace velloran
