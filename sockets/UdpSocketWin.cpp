// SPDX-License-Identifier: GPL-3.0-or-later
// The socket class on Winsock. WSAStartup runs once, with the first socket. Every socket is
// non-blocking and signals an (auto-reset) event when a datagram arrives: a wait is one wait on
// that event and on the event of interruptWaits(). A socket watched by an event loop instead
// posts its notices to a message-only window of that thread; a wait is then a select() on it and
// on a loopback socket of its own that interruptWaits() sends to. A receive takes what has
// arrived, one WSARecvFrom per datagram, into the same burst storage as under POSIX. A send that
// finds the socket's buffer full waits until it can go on, as a blocking send does.
// WSAGetLastError() already gives the Windows socket numbers that the French texts are keyed on.
#include "UdpSocket.h"

#include "UdpSocketSystem.h"

#include <QAbstractEventDispatcher>
#include <QObject>

#include <algorithm>
#include <utility>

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

// Winsock is started once for the life of the program, by the first socket, and never cleaned
// up: the system does that when the process ends, after every static socket is gone.
void detail::StartWinsock() {
    static const int started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0)
        throw SystemSocketError(started);
}

namespace {

SOCKET socketOf(std::uintptr_t handle) {
    return static_cast<SOCKET>(handle);
}

} // namespace

using detail::Endpoint;
using detail::StartWinsock;

UdpSocket::UdpSocket() {
    StartWinsock();
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        throw SystemSocketError(::WSAGetLastError());
    m_socket = static_cast<std::uintptr_t>(s);
    m_wake = static_cast<std::uintptr_t>(INVALID_SOCKET);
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
    if (m_wake != INVALID_SOCKET)
        ::closesocket(socketOf(m_wake));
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
    if (m_watched) {
        // The loop watch holds the socket's notices: select() leaves them as they are.
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socketOf(m_socket), &readable);
        FD_SET(socketOf(m_wake), &readable);
        timeval timeout{timeoutMs / 1000, timeoutMs % 1000 * 1000};
        const int r = ::select(0, &readable, nullptr, nullptr, timeoutMs < 0 ? nullptr : &timeout);
        if (r > 0 && FD_ISSET(socketOf(m_wake), &readable)) {
            // Another local program may send there too: what did not come from
            // interruptWaits() is read and dropped, and this wait ends as one that timed out.
            if (::WaitForSingleObject(m_interrupt, 0) != WAIT_OBJECT_0) {
                char bytes[64];
                while (::recv(socketOf(m_wake), bytes, sizeof bytes, 0) != SOCKET_ERROR) {
                }
            }
            return false;
        }
        return r > 0 && FD_ISSET(socketOf(m_socket), &readable);
    }
    const WSAEVENT events[2] = {m_interrupt, m_readable};
    const DWORD r = ::WSAWaitForMultipleEvents(
        2, events, FALSE, timeoutMs < 0 ? WSA_INFINITE : static_cast<DWORD>(timeoutMs), FALSE);
    // Interrupted, timed out or failed; or readable, and the event reset by this wait.
    return r == WSA_WAIT_EVENT_0 + 1;
}

void UdpSocket::interruptWaits() {
    // Never reset, never read: every wait after this one ends at once too.
    ::WSASetEvent(m_interrupt);
    if (m_watched) {
        sockaddr_in self{};
        int length = sizeof self;
        const char byte = 1;
        if (::getsockname(socketOf(m_wake), reinterpret_cast<sockaddr*>(&self), &length) == 0)
            ::sendto(socketOf(m_wake), &byte, 1, 0, reinterpret_cast<const sockaddr*>(&self),
                     length);
    }
}

namespace {

// The notices of a socket as messages to a message-only window of the watching thread, which
// its event loop dispatches like any other (Qt's own socket notifier would do the same, with a
// message of its own to turn the notice off and on again around each one).
class MessageWatch final : public UdpSocket::LoopWatch {
public:
    static constexpr UINT Notice = WM_USER + 1;

    MessageWatch(SOCKET socket, UdpSocket::Readable readable)
        : m_socket(socket), m_readable(std::move(readable)) {}
    ~MessageWatch() override {
        stop();
        if (m_window != nullptr)
            ::DestroyWindow(m_window);
    }

    // False when the window or the selection cannot be made.
    bool start() {
        static const ATOM windowClass = [] {
            WNDCLASSW c{};
            c.lpfnWndProc = &MessageWatch::procedure;
            c.hInstance = ::GetModuleHandleW(nullptr);
            c.lpszClassName = L"VelloranSocketWatch";
            return ::RegisterClassW(&c);
        }();
        if (windowClass == 0)
            return false;
        m_window = ::CreateWindowExW(0, MAKEINTATOM(windowClass), L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                     nullptr, ::GetModuleHandleW(nullptr), nullptr);
        if (m_window == nullptr)
            return false;
        ::SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        // The thread has gone round its event loop when its dispatcher begins a new pass: it
        // has handled every message that was waiting, input and painting included.
        if (auto* dispatcher = QAbstractEventDispatcher::instance())
            m_round = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake,
                                       [this] { m_roundDone = true; });
        m_selected = ::WSAAsyncSelect(m_socket, m_window, Notice, FD_READ) == 0;
        return m_selected;
    }

    void setPaused(bool paused) override {
        if (m_stopped || paused != m_selected)
            return;
        m_selected = !paused;
        ::WSAAsyncSelect(m_socket, m_window, paused ? 0 : Notice, paused ? 0 : FD_READ);
    }
    void stop() override {
        setPaused(true);
        m_stopped = true;
        QObject::disconnect(m_round);
    }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
        if (message != Notice)
            return ::DefWindowProcW(window, message, w, l);
        auto* watch = reinterpret_cast<MessageWatch*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (watch != nullptr && watch->m_selected)
            watch->m_readable(std::exchange(watch->m_roundDone, false));
        return 0;
    }

    SOCKET m_socket;
    UdpSocket::Readable m_readable;
    HWND m_window = nullptr;
    bool m_selected = false; // the notices are selected (not paused, not stopped)
    bool m_stopped = false;
    bool m_roundDone = true;
    QMetaObject::Connection m_round;
};

} // namespace

// A receive takes one datagram per call, and finds out that nothing more is waiting with one more.
const std::size_t UdpSocket::TakeNow = 1;

std::unique_ptr<UdpSocket::LoopWatch> UdpSocket::watchFromEventLoop(Readable readable) {
    // The wake socket first: the selection for the window ends the wait on m_readable.
    if (m_wake == INVALID_SOCKET) {
        const SOCKET wake = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        const sockaddr_in loopback = Endpoint(0x7F000001, 0);
        if (wake == INVALID_SOCKET)
            return nullptr;
        if (::bind(wake, reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback) != 0) {
            ::closesocket(wake);
            return nullptr;
        }
        ::SetHandleInformation(reinterpret_cast<HANDLE>(wake), HANDLE_FLAG_INHERIT, 0);
        u_long nonBlocking = 1;
        ::ioctlsocket(wake, FIONBIO, &nonBlocking);
        m_wake = static_cast<std::uintptr_t>(wake);
    }
    auto watch = std::make_unique<MessageWatch>(socketOf(m_socket), std::move(readable));
    if (!watch->start()) {
        // Back to the event that waitReadable() waits on.
        watch.reset();
        ::WSAEventSelect(socketOf(m_socket), m_readable, FD_READ);
        return nullptr;
    }
    m_watched = true;
    return watch;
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
