// SPDX-License-Identifier: GPL-3.0-or-later
// TCP on Winsock: every socket non-blocking. A connection is selected onto a message-only window
// of the watching thread before its connect begins, so the connect's end always comes as
// FD_CONNECT; its other notices (bytes arrived, closed) come the same way, as the UDP socket's
// loop watch does, and the event loop dispatches them like any other message.
// Winsock is started by the first socket of any kind (detail::StartWinsock).
#include "TcpSocket.h"

#include "UdpSocket.h"
#include "UdpSocketSystem.h"

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace velloran {

namespace {

// Runs outgoing connections whose events arrive as window messages, and wraps accepted ones, which
// get no window. connectTo makes the socket, has watch tie it to a window and only then connects;
// System::procedure turns the connect's result into the state and calls the notice. FD_READ and
// FD_CLOSE leave the state alone: receive finds out whether bytes, the end or a failure is there.
// Failures known at once are told through a zero timer, so the notice does not run inside
// connectTo.
int codeOf(int systemError) {
    const int code = SocketErrorCode(systemError);
    return code != 0 ? code : systemError;
}

SOCKET socketOf(std::uintptr_t handle) {
    return static_cast<SOCKET>(handle);
}

// Rounds up, so 0.3 ms left still waits 1 ms instead of turning into a poll. A deadline already
// passed gives 0, since a negative timeout is not valid for select.
int msLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// select() on one socket: readable or writable within timeoutMs.
bool waitFor(SOCKET s, bool write, int timeoutMs) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    // Winsock reports a failed connect in the exception set, not in the write set, so without this
    // set such a wait would last the full timeout.
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(s, &failed);
    timeval timeout{timeoutMs / 1000, timeoutMs % 1000 * 1000};
    return ::select(0, write ? nullptr : &set, write ? &set : nullptr, &failed, &timeout) > 0;
}

SOCKET newSocket() {
    detail::StartWinsock();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        throw SystemSocketError(::WSAGetLastError());
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    // Turns off the coalescing of small sends, which could hold a short message back until earlier
    // data is acknowledged.
    const BOOL on = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    return s;
}

constexpr UINT NoticeMessage = WM_USER + 2;

} // namespace

struct TcpSocket::System {
    SOCKET socket = INVALID_SOCKET;
    std::unique_ptr<QObject> context; // for the notice that comes "later"; made by watch()
    HWND window = nullptr;
    TcpSocket* owner = nullptr;
    Notice notice;
    bool selected = false;

    // Windows lets only the thread that created a window destroy it, so a watched socket must be
    // destroyed on its watching thread.
    ~System() {
        if (window != nullptr)
            ::DestroyWindow(window);
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
        if (message != NoticeMessage)
            return ::DefWindowProcW(window, message, w, l);
        auto* sys = reinterpret_cast<System*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        // Messages can still be queued when the socket is closed or its connect fails at once. The
        // flag drops those, and the handle in w must match the current socket.
        if (sys == nullptr || !sys->selected || static_cast<SOCKET>(w) != sys->socket)
            return 0;
        const int event = WSAGETSELECTEVENT(l);
        const int error = WSAGETSELECTERROR(l);
        TcpSocket& s = *sys->owner;
        // Only the connect's end changes the state here. With FD_READ or FD_CLOSE the callee
        // learns the outcome from receive.
        if (event == FD_CONNECT && s.m_state == State::Connecting) {
            if (error != 0) {
                s.m_state = State::Failed;
                s.m_error = codeOf(error);
            } else {
                s.m_state = State::Connected;
            }
        }
        sys->notice();
        return 0;
    }

    // Registers the window class once per process, on first use, and creates one window per
    // watched socket. The pointer to this System is stored before the selection starts, so
    // procedure can find it for the first notice.
    bool select() {
        static const ATOM windowClass = [] {
            WNDCLASSW c{};
            c.lpfnWndProc = &System::procedure;
            c.hInstance = ::GetModuleHandleW(nullptr);
            c.lpszClassName = L"VelloranTcpWatch";
            return ::RegisterClassW(&c);
        }();
        if (windowClass == 0)
            return false;
        window = ::CreateWindowExW(0, MAKEINTATOM(windowClass), L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                   nullptr, ::GetModuleHandleW(nullptr), nullptr);
        if (window == nullptr)
            return false;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        selected =
            ::WSAAsyncSelect(socket, window, NoticeMessage, FD_CONNECT | FD_READ | FD_CLOSE) == 0;
        return selected;
    }
};

TcpSocket::TcpSocket() : m_system(std::make_unique<System>()) {
    m_system->owner = this;
}

TcpSocket::~TcpSocket() {
    close();
}

std::unique_ptr<TcpSocket> TcpSocket::connectTo(std::uint32_t address, std::uint16_t port,
                                                Notice notice) {
    std::unique_ptr<TcpSocket> s(new TcpSocket);
    // From here the object owns the handle, so its destructor closes it if a later step throws.
    s->m_system->socket = newSocket();
    s->watch(std::move(notice));
    if (s->m_state == State::Failed)
        return s; // the selection failed: its notice is posted
    const sockaddr_in sa = detail::Endpoint(address, port);
    if (::connect(s->m_system->socket, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0)
        return s; // FD_CONNECT is posted all the same
    const int error = ::WSAGetLastError();
    // WSAEWOULDBLOCK is the normal result of a non-blocking connect: it is under way and
    // FD_CONNECT will tell its end.
    if (error != WSAEWOULDBLOCK) {
        s->m_state = State::Failed;
        s->m_error = codeOf(error);
        s->m_system->selected = false; // no FD_CONNECT comes: the notice is posted here
        QTimer::singleShot(0, s->m_system->context.get(),
                           [sys = s->m_system.get()] { sys->notice(); });
    }
    return s;
}

std::unique_ptr<TcpSocket> TcpSocket::adopt(std::uintptr_t handle) {
    const SOCKET client = socketOf(handle);
    ::SetHandleInformation(reinterpret_cast<HANDLE>(client), HANDLE_FLAG_INHERIT, 0);
    u_long nonBlocking = 1;
    ::ioctlsocket(client, FIONBIO, &nonBlocking);
    const BOOL on = TRUE;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    // Neither window nor context is made, so the accepting thread needs no event loop; the caller
    // uses waitReadable and receive instead.
    std::unique_ptr<TcpSocket> s(new TcpSocket);
    s->m_system->socket = client;
    s->m_state = State::Connected;
    return s;
}

void TcpSocket::watch(Notice notice) {
    // Before the connect: every outcome then comes as a message of the selection.
    System& sys = *m_system;
    sys.notice = std::move(notice);
    sys.context = std::make_unique<QObject>();
    if (!sys.select()) {
        m_state = State::Failed;
        m_error = codeOf(::WSAGetLastError());
        QTimer::singleShot(0, sys.context.get(), [this] { m_system->notice(); });
    }
}

std::size_t TcpSocket::receive(std::uint8_t* buffer, std::size_t capacity) {
    if (m_state != State::Connected || capacity == 0)
        return 0;
    // The size is capped at 1 << 30 because recv takes an int. The call also re-arms FD_READ: if
    // bytes remain, Winsock posts another message.
    const int n = ::recv(m_system->socket, reinterpret_cast<char*>(buffer),
                         static_cast<int>(std::min<std::size_t>(capacity, 1 << 30)), 0);
    if (n > 0)
        return static_cast<std::size_t>(n);
    // A capacity of 0 was turned away above, so 0 can only mean that the peer has ended its side.
    if (n == 0) {
        m_state = State::Closed;
    } else {
        const int error = ::WSAGetLastError();
        if (error == WSAEWOULDBLOCK || error == WSAEINTR)
            return 0;
        m_state = State::Failed;
        m_error = codeOf(error);
    }
    return 0;
}

void TcpSocket::sendAll(const std::uint8_t* data, std::size_t size, int timeoutMs) {
    // One deadline covers the whole call: partial sends do not extend it, and each wait gets only
    // what is left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const SOCKET s = m_system->socket;
    while (size > 0) {
        // At most 1 MiB is offered per call, so 3 MiB take at least three sends; data and size
        // advance by what was really accepted.
        const int n = ::send(s, reinterpret_cast<const char*>(data),
                             static_cast<int>(std::min<std::size_t>(size, 1 << 20)), 0);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        const int error = ::WSAGetLastError();
        if (error == WSAEINTR)
            continue;
        if (error != WSAEWOULDBLOCK)
            throw SystemSocketError(error);
        if (!waitFor(s, true, msLeft(deadline)))
            throw SocketError::system(SocketError::TimedOut);
    }
}

bool TcpSocket::waitReadable(int timeoutMs) {
    if (m_system->socket == INVALID_SOCKET)
        return false;
    return waitFor(m_system->socket, false, timeoutMs);
}

void TcpSocket::close() {
    System& sys = *m_system;
    // The window stays until the destructor: close() may run inside its notice. Messages already
    // posted for the socket find it unselected.
    sys.selected = false;
    // Makes a second close, such as the destructor's after an explicit one, do nothing to the
    // handle.
    if (sys.socket != INVALID_SOCKET) {
        if (sys.window != nullptr)
            ::WSAAsyncSelect(sys.socket, sys.window, 0, 0);
        ::closesocket(sys.socket);
        sys.socket = INVALID_SOCKET;
    }
    // A Failed state is kept, so error() still has its meaning after close.
    if (m_state == State::Connecting || m_state == State::Connected)
        m_state = State::Closed;
}

} // namespace velloran
