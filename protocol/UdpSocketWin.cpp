// SPDX-License-Identifier: GPL-3.0-or-later
// The socket class on Winsock. WSAStartup runs once, with the first socket. Every socket is
// non-blocking and signals an (auto-reset) event when a datagram arrives: a wait is one wait on
// that event and on the event of interruptWaits(); a receive takes what has arrived, one
// WSARecvFrom per datagram, into the same burst storage as under POSIX. A send that finds the
// socket's buffer full waits until it can go on, as a blocking send does. WSAGetLastError() already
// gives the Windows socket numbers that the French texts are keyed on.
#include "UdpSocket.h"

#include "UdpSocketSystem.h"

#include <algorithm>

// Not in every set of headers: a UDP socket must not report an ICMP "port unreachable" of an
// earlier send as WSAECONNRESET on its next receive (POSIX reports it only on connected sockets).
#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace velloran {

int SocketErrorCode(int systemError) {
    // Winsock's own numbers (WSAEINTR .. WSAEREMOTE, the start-up ones, WSAEDISCON .. and the
    // name-service and QOS ones) are socket numbers already; any other system error has none.
    const int e = systemError;
    const bool winsock =
        e == WSAEINTR || e == WSAEBADF || e == WSAEACCES || e == WSAEFAULT || e == WSAEINVAL ||
        e == WSAEMFILE || (e >= WSAEWOULDBLOCK && e <= WSAEREMOTE) ||
        (e >= WSASYSNOTREADY && e <= WSANOTINITIALISED) || (e >= WSAEDISCON && e <= WSAEREFUSED) ||
        (e >= WSAHOST_NOT_FOUND && e <= WSA_QOS_RESERVED_PETYPE);
    return winsock ? e : 0;
}

namespace SystemErrors {
const int AccessDenied = WSAEACCES;
const int AddressInUse = WSAEADDRINUSE;
const int ConnectionRefused = WSAECONNREFUSED;
const int HostUnreachable = WSAEHOSTUNREACH;
const int NotASocketError = ERROR_FILE_NOT_FOUND;
} // namespace SystemErrors

namespace {

// Winsock is started once for the life of the program, by the first socket, and never cleaned
// up: the system does that when the process ends, after every static socket is gone.
void StartWinsock() {
    static const int started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0)
        throw SystemSocketError(started);
}

SOCKET socketOf(std::uintptr_t handle) {
    return static_cast<SOCKET>(handle);
}

} // namespace

using detail::Endpoint;

UdpSocket::UdpSocket() {
    StartWinsock();
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        throw SystemSocketError(::WSAGetLastError());
    m_socket = static_cast<std::uintptr_t>(s);
    // Not inherited by child processes (as SOCK_CLOEXEC under POSIX): a started program must
    // not keep a port bound.
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    BOOL reportUnreachable = FALSE;
    DWORD returned = 0;
    ::WSAIoctl(s, SIO_UDP_CONNRESET, &reportUnreachable, sizeof reportUnreachable, nullptr, 0,
               &returned, nullptr, nullptr);
    // Auto-reset: the wait that sees it set resets it, with no call of its own (under Wine every
    // call is a request to its server). A receive re-enables the notice, so a datagram that
    // arrives after the last receive sets it again.
    m_readable = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_interrupt = ::WSACreateEvent(); // manual reset, not signalled
    if (m_readable == nullptr || m_interrupt == WSA_INVALID_EVENT ||
        ::WSAEventSelect(s, m_readable, FD_READ) != 0) {
        const int error = ::WSAGetLastError();
        if (m_readable != nullptr)
            ::CloseHandle(m_readable);
        if (m_interrupt != WSA_INVALID_EVENT)
            ::WSACloseEvent(m_interrupt);
        ::closesocket(s);
        throw SystemSocketError(error);
    }
}

UdpSocket::~UdpSocket() {
    ::closesocket(socketOf(m_socket));
    ::CloseHandle(m_readable);
    ::WSACloseEvent(m_interrupt);
}

void UdpSocket::bind(std::uint32_t address, std::uint16_t port) {
    const sockaddr_in sa = Endpoint(address, port);
    if (::bind(socketOf(m_socket), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0)
        throw SocketError::bindFailed(SocketErrorCode(::WSAGetLastError()));
}

std::uint16_t UdpSocket::localPort() const {
    sockaddr_in sa{};
    int len = sizeof sa;
    if (::getsockname(socketOf(m_socket), reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        throw SystemSocketError(::WSAGetLastError());
    return ntohs(sa.sin_port);
}

void UdpSocket::sendTo(const std::uint8_t* data, std::size_t size, std::uint32_t address,
                       std::uint16_t port) {
    if (size > MaxDatagram)
        throw SocketError::tooLarge();
    const SOCKET s = socketOf(m_socket);
    const sockaddr_in sa = Endpoint(address, port);
    int sent;
    for (;;) {
        sent = ::sendto(s, reinterpret_cast<const char*>(data), static_cast<int>(size), 0,
                        reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
        if (sent != SOCKET_ERROR)
            break;
        const int error = ::WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            // The socket's buffer is full: wait until it can take the datagram.
            fd_set writable;
            FD_ZERO(&writable);
            FD_SET(s, &writable);
            ::select(0, nullptr, &writable, nullptr, nullptr);
            continue;
        }
        if (error != WSAEINTR)
            throw SystemSocketError(error);
    }
    if (static_cast<std::size_t>(sent) != size)
        throw SocketError::shortSend();
}

bool UdpSocket::waitReadable(int timeoutMs) {
    const WSAEVENT events[2] = {m_interrupt, m_readable};
    const DWORD r = ::WSAWaitForMultipleEvents(
        2, events, FALSE, timeoutMs < 0 ? WSA_INFINITE : static_cast<DWORD>(timeoutMs), FALSE);
    // Interrupted, timed out or failed; or readable, and the event reset by this wait.
    return r == WSA_WAIT_EVENT_0 + 1;
}

void UdpSocket::interruptWaits() {
    // Never reset: every wait after this one ends at once too.
    ::WSASetEvent(m_interrupt);
}

std::intptr_t UdpSocket::eventLoopHandle() const {
    // Qt's socket notifier selects the socket's events for a window message, which ends the
    // selection of m_readable that waitReadable() waits on.
    return -1;
}

void UdpSocket::allowAddressReuse() {
    const BOOL on = TRUE;
    if (::setsockopt(socketOf(m_socket), SOL_SOCKET, SO_REUSEADDR,
                     reinterpret_cast<const char*>(&on), sizeof on) != 0)
        throw SystemSocketError(::WSAGetLastError());
}

bool UdpSocket::broadcastEnabled() const {
    BOOL value = FALSE;
    int len = sizeof value;
    if (::getsockopt(socketOf(m_socket), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char*>(&value),
                     &len) != 0)
        throw SystemSocketError(::WSAGetLastError());
    return value != FALSE;
}

struct DatagramBurst::SystemBuffers {
    explicit SystemBuffers(std::size_t capacity)
        : buffers(new WSABUF[2 * capacity]), senders(new sockaddr_in[capacity]) {}
    std::unique_ptr<WSABUF[]> buffers; // two per datagram: its head, the rest of its block
    std::unique_ptr<sockaddr_in[]> senders;
};

DatagramBurst::SystemBuffers* DatagramBurst::MakeSystemBuffers(const DatagramBurst& burst) {
    auto* sys = new SystemBuffers(burst.capacity());
    for (std::size_t i = 0; i < burst.capacity(); ++i) {
        sys->buffers[2 * i] = {static_cast<ULONG>(burst.m_headSize),
                               reinterpret_cast<char*>(burst.head(i))};
        sys->buffers[2 * i + 1] = {static_cast<ULONG>(burst.restSize()),
                                   reinterpret_cast<char*>(burst.rest(i))};
    }
    return sys;
}

void DatagramBurst::FreeSystemBuffers::operator()(SystemBuffers* buffers) const {
    delete buffers;
}

std::size_t UdpSocket::receiveWaiting(DatagramBurst& burst, std::size_t maxCount) {
    const std::size_t first = burst.m_used;
    const std::size_t want = std::min(burst.room(), maxCount);
    const SOCKET s = socketOf(m_socket);
    DatagramBurst::SystemBuffers& sys = *burst.m_system;
    std::size_t i = first;
    while (i < first + want) {
        DWORD length = 0;
        DWORD flags = 0;
        INT senderLength = sizeof(sockaddr_in);
        if (::WSARecvFrom(s, &sys.buffers[2 * i], 2, &length, &flags,
                          reinterpret_cast<sockaddr*>(&sys.senders[i]), &senderLength, nullptr,
                          nullptr) != 0) {
            const int error = ::WSAGetLastError();
            // A datagram longer than the buffer fails to be received: it is dropped.
            if (error == WSAEMSGSIZE) {
                ++i;
                continue;
            }
            if (error == WSAEINTR || error == WSAECONNRESET)
                continue;
            break; // nothing more has arrived (WSAEWOULDBLOCK), or a failure (see the header)
        }
        burst.keep(i, length, detail::AddressOf(sys.senders[i]), detail::PortOf(sys.senders[i]));
        ++i;
    }
    burst.m_used = i;
    return i - first;
}

} // namespace velloran
