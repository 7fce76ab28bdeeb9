// SPDX-License-Identifier: GPL-3.0-or-later
// The socket class on POSIX sockets: poll with a wake pipe, recvmmsg for bursts. The errno
// values are turned into Windows socket numbers here, and only here.
#include "UdpSocket.h"

#include "UdpSocketSystem.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <utility>

namespace velloran {

namespace {
// Wraps one IPv4 datagram descriptor and a non-blocking pipe, and moves datagrams between the
// kernel and a DatagramBurst. A wait polls both descriptors, so a byte in the pipe ends it; a
// receive then takes what has arrived without blocking and moves the burst's m_used on. The arrays
// handed to recvmmsg are wired to the burst's blocks once and used again by later receives. Failed
// set-up, bind and send calls throw, while a failed wait reads as not readable and a failed
// receive as nothing received.
struct ErrnoCode {
    int posix;
    int code;
};

// POSIX errno -> Windows socket number (10000 + the BSD number).
constexpr ErrnoCode errnoCodes[] = {
    {EINTR, 10004},           {EBADF, 10009},           {EACCES, 10013},
    {EPERM, 10013},           {EFAULT, 10014},          {EINVAL, 10022},
    {EMFILE, 10024},          {EWOULDBLOCK, 10035},     {EINPROGRESS, 10036},
    {EALREADY, 10037},        {ENOTSOCK, 10038},        {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},      {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},    {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},   {ENETDOWN, 10050},        {ENETUNREACH, 10051},
    {ENETRESET, 10052},       {ECONNABORTED, 10053},    {ECONNRESET, 10054},
    {ENOBUFS, 10055},         {EISCONN, 10056},         {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},       {ETOOMANYREFS, 10059},    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},    {ELOOP, 10062},           {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},       {EHOSTUNREACH, 10065},    {ENOTEMPTY, 10066},
};
} // namespace

// An errno outside the table gives 0, so 0 means that there is no socket number. EPERM and EACCES
// both give 10013.
int SocketErrorCode(int systemError) {
    for (const auto& e : errnoCodes)
        if (e.posix == systemError)
            return e.code;
    return 0;
}

namespace SystemErrors {
const int AccessDenied = EACCES;
const int AddressInUse = EADDRINUSE;
const int ConnectionRefused = ECONNREFUSED;
const int HostUnreachable = EHOSTUNREACH;
// ENOENT is not in the table above, so SocketErrorCode() gives 0 for it.
const int NotASocketError = ENOENT;
} // namespace SystemErrors

using detail::Endpoint;

UdpSocket::UdpSocket() {
    // The close-on-exec flag is set in the same call, so a program started meanwhile by another
    // thread cannot inherit the descriptor and keep the port bound.
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        throw SystemSocketError(errno);
    // Non-blocking, so that interruptWaits() cannot hang on a full pipe.
    if (::pipe2(m_interrupt, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Kept before close(), which may overwrite errno. The destructor does not run when a
        // constructor throws, so the socket is closed by hand here.
        const int error = errno;
        ::close(m_fd);
        throw SystemSocketError(error);
    }
}

UdpSocket::~UdpSocket() {
    ::close(m_fd);
    ::close(m_interrupt[0]);
    ::close(m_interrupt[1]);
}

void UdpSocket::bind(std::uint32_t address, std::uint16_t port) {
    const sockaddr_in sa = Endpoint(address, port);
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0)
        throw SocketError::bindFailed(SocketErrorCode(errno));
}

// After a bind to port 0 this gives the port that the system picked.
std::uint16_t UdpSocket::localPort() const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        throw SystemSocketError(errno);
    return ntohs(sa.sin_port);
}

void UdpSocket::sendTo(const std::uint8_t* data, std::size_t size, std::uint32_t address,
                       std::uint16_t port) {
    if (size > MaxDatagram)
        throw SocketError::tooLarge();
    const sockaddr_in sa = Endpoint(address, port);
    ssize_t sent;
    // A signal that arrives before anything is sent gives EINTR, and the same datagram is tried
    // again.
    do {
        sent = ::sendto(m_fd, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa),
                        sizeof sa);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0)
        throw SystemSocketError(errno);
    // The cast is sound only because negative results have thrown above.
    if (static_cast<std::size_t>(sent) != size)
        throw SocketError::shortSend();
}

// A negative timeout waits without limit. False covers a timeout, a failed or signal-interrupted
// poll, and an interrupt, which wins even when a datagram is waiting too.
bool UdpSocket::waitReadable(int timeoutMs) {
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_interrupt[0], POLLIN, 0}};
    const int r = ::poll(fds, 2, timeoutMs);
    // POLLERR counts as readable, so that the caller goes on to a receive, which clears the
    // pending error; left alone, it would end each later poll at once.
    return r > 0 && fds[1].revents == 0 && (fds[0].revents & (POLLIN | POLLERR)) != 0;
}

void UdpSocket::interruptWaits() {
    // The byte is never read: every wait after this one ends at once too.
    const char byte = 1;
    // The result can be ignored: if the pipe is full, it already holds bytes that end the waits.
    [[maybe_unused]] const auto written = ::write(m_interrupt[1], &byte, 1);
}

// The arrays start uninitialised: MakeSystemBuffers() fills the messages and iovecs, and the
// kernel writes the senders.
struct DatagramBurst::SystemBuffers {
    explicit SystemBuffers(std::size_t capacity)
        : messages(new mmsghdr[capacity]), iovecs(new iovec[2 * capacity]),
          senders(new sockaddr_in[capacity]) {}
    std::unique_ptr<mmsghdr[]> messages;
    std::unique_ptr<iovec[]> iovecs; // two per datagram: its head, the rest of its block
    std::unique_ptr<sockaddr_in[]> senders;
};

DatagramBurst::SystemBuffers* DatagramBurst::MakeSystemBuffers(const DatagramBurst& burst) {
    auto* sys = new SystemBuffers(burst.capacity());
    // Datagram 3 uses iovecs 6 and 7: the kernel fills the head first and spills the remainder
    // into the rest. These pointers are not renewed by a receive, so the blocks must stay where
    // they are.
    for (std::size_t i = 0; i < burst.capacity(); ++i) {
        sys->iovecs[2 * i] = {burst.head(i), burst.m_headSize};
        sys->iovecs[2 * i + 1] = {burst.rest(i), burst.restSize()};
        sys->messages[i] = {};
        sys->messages[i].msg_hdr.msg_iov = &sys->iovecs[2 * i];
        sys->messages[i].msg_hdr.msg_iovlen = 2;
        sys->messages[i].msg_hdr.msg_name = &sys->senders[i];
    }
    return sys;
}

// Defined where SystemBuffers is a complete type, since delete needs its destructor to free the
// three arrays.
void DatagramBurst::FreeSystemBuffers::operator()(SystemBuffers* buffers) const {
    delete buffers;
}

// Appends after the slots in use. With m_used 5, room for 3 and maxCount SIZE_MAX, it offers slots
// 5 to 7; if two datagrams wait, m_used becomes 7 and the result is 2.
std::size_t UdpSocket::receiveWaiting(DatagramBurst& burst, std::size_t maxCount) {
    const std::size_t first = burst.m_used;
    const std::size_t want = std::min(burst.room(), maxCount);
    if (want == 0)
        return 0;
    DatagramBurst::SystemBuffers& sys = *burst.m_system;
    // The kernel overwrites both fields on a receive, so a reused message needs them set again.
    for (std::size_t i = first; i < first + want; ++i) {
        sys.messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
        sys.messages[i].msg_hdr.msg_flags = 0;
    }
    int n;
    // The socket itself is blocking; MSG_DONTWAIT makes this call return at once when nothing
    // waits.
    do {
        n = ::recvmmsg(m_fd, &sys.messages[first], static_cast<unsigned>(want), MSG_DONTWAIT,
                       nullptr);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return 0; // nothing waiting, or a failure (see the header)
    // Truncated datagrams are counted here and in the result although they are not kept, so slot i
    // still matches message i.
    burst.m_used += static_cast<std::size_t>(n);
    for (std::size_t i = first; i < burst.m_used; ++i) {
        const mmsghdr& message = sys.messages[i];
        // A datagram longer than the buffer fails to be received: it is dropped.
        if (!(message.msg_hdr.msg_flags & MSG_TRUNC))
            burst.keep(i, message.msg_len, detail::AddressOf(sys.senders[i]),
                       detail::PortOf(sys.senders[i]));
    }
    return static_cast<std::size_t>(n);
}

namespace {
// Qt's socket notifier on the descriptor: poll() is level-triggered, so it tells again while
// anything is waiting, and every notice may be handled at once.
class NotifierWatch final : public UdpSocket::LoopWatch {
public:
    NotifierWatch(int fd, UdpSocket::Readable readable)
        : m_notifier(fd, QSocketNotifier::Read), m_readable(std::move(readable)) {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] { m_readable(true); });
    }
    void setPaused(bool paused) override {
        // Once stopped, a late setPaused(false) must not turn the notifier on again.
        if (!m_stopped)
            m_notifier.setEnabled(!paused);
    }
    void stop() override {
        m_stopped = true;
        m_notifier.setEnabled(false);
    }

private:
    QSocketNotifier m_notifier;
    UdpSocket::Readable m_readable;
    bool m_stopped = false;
};
} // namespace

// recvmmsg takes a whole burst in one call.
const std::size_t UdpSocket::TakeNow = SIZE_MAX;

// Call it on the thread whose event loop is to deliver the notices. The watch uses the descriptor
// without owning it, so stop it before the socket goes.
std::unique_ptr<UdpSocket::LoopWatch> UdpSocket::watchFromEventLoop(Readable readable) {
    return std::make_unique<NotifierWatch>(m_fd, std::move(readable));
}

// The option is looked at when the port is bound, so it must be set before bind().
void UdpSocket::allowAddressReuse() {
    const int one = 1;
    if (::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
        throw SystemSocketError(errno);
}

bool UdpSocket::broadcastEnabled() const {
    int value = 0;
    socklen_t len = sizeof value;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &value, &len) != 0)
        throw SystemSocketError(errno);
    return value != 0;
}

} // namespace velloran
