// SPDX-License-Identifier: GPL-3.0-or-later
// Plain IPv4 TCP, beside the datagram socket and in the same style: a connection, made without
// blocking and watched from an event loop like the UDP socket (or accepted by TcpListener, for
// the simulated unit). POSIX sockets (TcpSocketPosix.cpp) or Winsock (TcpSocketWin.cpp); errors
// are SocketError, numbered as Winsock numbers them.
#pragma once

#include "SocketError.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace velloran {

class TcpSocket {
public:
    enum class State {
        Connecting, // the connect is under way
        Connected,
        Failed, // the connect or the connection failed: see error()
        Closed, // the peer closed its side (everything it sent has been received), or close()
    };

    // Tells notice, on the calling thread from its event loop (never from inside connectTo),
    // whenever the connection may have news: the connect ended (see state()), bytes arrived,
    // the peer closed or the connection failed. It comes again after a receive() while anything
    // is left; the callee should receive until nothing is waiting.
    using Notice = std::function<void()>;

    // Begins a connection to address:port, watched from the calling thread's event loop from
    // before the connect, and returns at once: the connect's outcome always comes by a notice,
    // also when the system knows it at once. Throws SocketError when no socket can be made.
    static std::unique_ptr<TcpSocket> connectTo(std::uint32_t address, std::uint16_t port,
                                                Notice notice);
    ~TcpSocket(); // closes the socket at once
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    State state() const { return m_state; }
    // The Windows socket number of the failure (state Failed), else 0.
    int error() const { return m_error; }

    // Receives what has arrived, at most capacity bytes, without waiting: the number of bytes
    // taken, 0 when nothing is waiting or the connection has ended (the state then says which).
    std::size_t receive(std::uint8_t* buffer, std::size_t capacity);
    // Sends every byte, waiting while the system's buffer is full, for at most timeoutMs in
    // all. Throws SocketError (the system's error; SocketError::TimedOut when the time ran out).
    void sendAll(const std::uint8_t* data, std::size_t size, int timeoutMs = 5000);
    // Waits up to timeoutMs until something can be received (bytes, the end, a failure).
    bool waitReadable(int timeoutMs);
    // Ends the connection at once: no more notices, state Closed.
    void close();

    struct System; // the platform's part

private:
    friend class TcpListener;
    TcpSocket();
    // A connection accepted by a listener: connected, never watched.
    static std::unique_ptr<TcpSocket> adopt(std::uintptr_t handle);
    void watch(Notice notice);

    State m_state = State::Connecting;
    int m_error = 0;
    std::unique_ptr<System> m_system;
};

} // namespace velloran
