// SPDX-License-Identifier: GPL-3.0-or-later
#include "UdpSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velloran {

// Wraps a non-blocking-receive IPv4 UDP socket and the reusable buffers that its datagrams land
// in. Addresses and ports are in host byte order on the callers' side and are swapped only where
// they enter or leave a system call. A receiver waits in waitReadable, then takes what is queued
// with receiveWaiting, which fills the free slots of a DatagramBurst; the vector overload does the
// same through a private burst and copies the bytes out. A pipe beside the socket lets another
// thread end the waits for good.
std::optional<std::uint32_t> ParseDottedIPv4(const std::string& text) {
    in_addr addr{};
    if (inet_pton(AF_INET, text.c_str(), &addr) != 1)
        return std::nullopt;
    return ntohl(addr.s_addr);
}

std::string DottedIPv4(std::uint32_t address) {
    return std::to_string((address >> 24) & 0xFF) + '.' + std::to_string((address >> 16) & 0xFF) +
           '.' + std::to_string((address >> 8) & 0xFF) + '.' + std::to_string(address & 0xFF);
}

bool IsLoopback(std::uint32_t address) {
    return (address >> 24) == 127;
}

namespace {
sockaddr_in endpoint(std::uint32_t address, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(port);
    return sa;
}
} // namespace

UdpSocket::UdpSocket() {
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        throw SocketError::fromErrno(errno);
    // Non-blocking, so that interruptWaits cannot hang on a full pipe however often it is called.
    if (::pipe2(m_interrupt, O_CLOEXEC | O_NONBLOCK) != 0) {
        // A constructor that throws gets no destructor call, so the socket is closed by hand.
        // errno is saved first because close may overwrite it.
        const int error = errno;
        ::close(m_fd);
        throw SocketError::fromErrno(error);
    }
}

UdpSocket::~UdpSocket() {
    ::close(m_fd);
    ::close(m_interrupt[0]);
    ::close(m_interrupt[1]);
}

void UdpSocket::bind(std::uint32_t address, std::uint16_t port) {
    const sockaddr_in sa = endpoint(address, port);
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0)
        throw SocketError::bindFailed(errno);
}

// Asks the system rather than remembering the argument of bind, so a bind to port 0 reports the
// port actually chosen.
std::uint16_t UdpSocket::localPort() const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        throw SocketError::fromErrno(errno);
    return ntohs(sa.sin_port);
}

void UdpSocket::sendTo(const std::uint8_t* data, std::size_t size, std::uint32_t address,
                       std::uint16_t port) {
    if (size > MaxDatagram)
        throw SocketError::tooLarge();
    const sockaddr_in sa = endpoint(address, port);
    ssize_t sent;
    // A signal can interrupt the call before anything is sent; repeating it then does not
    // duplicate the datagram.
    do {
        sent = ::sendto(m_fd, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa),
                        sizeof sa);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0)
        throw SocketError::fromErrno(errno);
    if (static_cast<std::size_t>(sent) != size)
        throw SocketError::shortSend();
}

// False covers a timeout, an interrupted wait and a failing poll alike, so the caller has to check
// its own stop flag to tell them apart.
bool UdpSocket::waitReadable(int timeoutMs) {
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_interrupt[0], POLLIN, 0}};
    const int r = ::poll(fds, 2, timeoutMs);
    // The interrupt wins even when a datagram is waiting too. POLLERR counts as readable because
    // the receive that follows collects the pending error; left there, it would end every later
    // poll at once.
    return r > 0 && fds[1].revents == 0 && (fds[0].revents & (POLLIN | POLLERR)) != 0;
}

void UdpSocket::interruptWaits() {
    // The byte is never read: every wait after this one ends at once too.
    const char byte = 1;
    // The result can be ignored: if the pipe is full, it already holds unread bytes and so is
    // readable anyway.
    [[maybe_unused]] const auto written = ::write(m_interrupt[1], &byte, 1);
}

DatagramBurst::DatagramBurst(std::size_t capacity, std::size_t bufferSize)
    : m_capacity(capacity), m_bufferSize(bufferSize), m_headSize(std::min(HeadSize, bufferSize)),
      // Default-initialised: pages that no datagram has reached are never touched.
      m_heads(new std::uint8_t[capacity * m_headSize]),
      m_blocks(new std::uint8_t[capacity * bufferSize]), m_items(capacity),
      m_messages(new mmsghdr[capacity]), m_iovecs(new iovec[2 * capacity]),
      m_senders(new sockaddr_in[capacity]) {
    // Wires each slot once; later receives reuse the wiring. With a 100-byte head and 1000-byte
    // buffers, slot 2 uses iovecs 4 and 5: 100 bytes at offset 200 of the heads, then 900 bytes at
    // offset 2100 of the blocks.
    for (std::size_t i = 0; i < capacity; ++i) {
        // The head, then the rest of the datagram's own block: the block's first bytes stay free
        // for a copy of the head, so that a long datagram ends up contiguous.
        std::uint8_t* block = m_blocks.get() + i * bufferSize;
        m_iovecs[2 * i] = {m_heads.get() + i * m_headSize, m_headSize};
        m_iovecs[2 * i + 1] = {block + m_headSize, bufferSize - m_headSize};
        m_messages[i] = {};
        m_messages[i].msg_hdr.msg_iov = &m_iovecs[2 * i];
        m_messages[i].msg_hdr.msg_iovlen = 2;
        m_messages[i].msg_hdr.msg_name = &m_senders[i];
    }
}

DatagramBurst::~DatagramBurst() = default;

// Appends behind the slots already used, so a burst can be filled by several calls. The result
// counts datagrams taken from the socket, including those dropped as too long, and may exceed the
// number of items added. A receive error gives 0, as an empty queue does.
std::size_t UdpSocket::receiveWaiting(DatagramBurst& burst, std::size_t maxCount) {
    const std::size_t first = burst.m_used;
    const std::size_t want = std::min(burst.room(), maxCount);
    if (want == 0)
        return 0;
    for (std::size_t i = first; i < first + want; ++i) {
        // The kernel overwrites both fields on each receive, so a reused slot needs them reset.
        burst.m_messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
        burst.m_messages[i].msg_hdr.msg_flags = 0;
    }
    int n;
    do {
        n = ::recvmmsg(m_fd, &burst.m_messages[first], static_cast<unsigned>(want), MSG_DONTWAIT,
                       nullptr);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return 0;
    // m_used counts slots spent and m_count items kept. If two datagrams arrive and one is
    // truncated, m_used grows by 2 and m_count by 1, so items stay without gaps while a dropped
    // datagram's slot remains spent.
    burst.m_used += static_cast<std::size_t>(n);
    for (std::size_t i = first; i < burst.m_used; ++i) {
        const mmsghdr& message = burst.m_messages[i];
        // A datagram longer than the buffer fails to be received: it is dropped.
        if (message.msg_hdr.msg_flags & MSG_TRUNC)
            continue;
        const std::size_t length = message.msg_len;
        const std::uint8_t* data = burst.m_heads.get() + i * burst.m_headSize;
        // A short datagram is left in the head area. For a longer one, say 250 bytes with a
        // 100-byte head, bytes 100 to 249 already lie at their place in the block, and copying the
        // first 100 in front makes it contiguous.
        if (length > burst.m_headSize) {
            std::uint8_t* block = burst.m_blocks.get() + i * burst.m_bufferSize;
            std::memcpy(block, data, burst.m_headSize);
            data = block;
        }
        const sockaddr_in& from = burst.m_senders[i];
        burst.m_items[burst.m_count++] = {data, static_cast<std::uint32_t>(length),
                                          ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
    }
    return static_cast<std::size_t>(n);
}

// Returns the number taken, dropped ones included, so out may grow by less. The scratch burst
// belongs to the socket, so two threads must not run this overload on it at once.
std::size_t UdpSocket::receiveWaiting(std::vector<Datagram>& out, std::size_t maxCount,
                                      std::size_t bufferSize) {
    constexpr std::size_t Batch = 64;
    if (!m_scratch || m_scratch->bufferSize() != bufferSize)
        m_scratch = std::make_unique<DatagramBurst>(Batch, bufferSize);
    std::size_t taken = 0;
    while (taken < maxCount) {
        const std::size_t want = std::min(Batch, maxCount - taken);
        // Without this, the loop below would copy the previous batch out again.
        m_scratch->clear();
        const std::size_t n = receiveWaiting(*m_scratch, want);
        for (std::size_t i = 0; i < m_scratch->size(); ++i) {
            const std::uint8_t* p = m_scratch->data(i);
            // The bytes are copied because the next pass reuses the scratch buffers.
            out.push_back({{p, p + m_scratch->length(i)},
                           m_scratch->senderAddress(i),
                           m_scratch->senderPort(i)});
        }
        taken += n;
        // A short batch means the queue ran dry. With maxCount 100, the batches ask for 64 and
        // then 36; if the second brings 10, the loop ends with 74.
        if (n < want)
            break;
    }
    return taken;
}

} // namespace velloran
