// SPDX-License-Identifier: GPL-3.0-or-later
// A listening TCP socket, for the simulated unit's list server: POSIX sockets
// (TcpListenerPosix.cpp) or Winsock (TcpListenerWin.cpp). The program itself never listens.
#pragma once

#include "TcpSocket.h"

#include <cstdint>
#include <memory>

namespace velloran {

class TcpListener {
public:
    // Binds address:port (0: the system chooses) and listens. Throws SocketError::bindFailed.
    TcpListener(std::uint32_t address, std::uint16_t port);
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    std::uint16_t localPort() const;
    // Waits up to timeoutMs for a connection: the connected socket (never watched, receive() and
    // waitReadable() work on it), or nullptr.
    std::unique_ptr<TcpSocket> accept(int timeoutMs);

private:
    std::uintptr_t m_socket; // a SOCKET or a descriptor
};

} // namespace velloran
