#include "UdpSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velloran {

std::optional<std::uint32_t> ParseDottedIPv4(const std::string& text) {
    in_addr addr{};
    if (inet_pton(AF_INET, text.c_str(), &addr) != 1) return std::nullopt;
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
    if (m_fd < 0) throw SocketError::fromErrno(errno);
}

UdpSocket::~UdpSocket() {
    if (m_fd >= 0) ::close(m_fd);
}

void UdpSocket::bind(std::uint32_t address, std::uint16_t port) {
    const sockaddr_in sa = endpoint(address, port);
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0)
        throw SocketError::bindFailed(errno);
}

std::uint16_t UdpSocket::localPort() const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        throw SocketError::fromErrno(errno);
    return ntohs(sa.sin_port);
}

void UdpSocket::sendTo(const std::uint8_t* data, std::size_t size, std::uint32_t address,
                       std::uint16_t port) {
    if (size > MaxDatagram) throw SocketError::tooLarge();
    const sockaddr_in sa = endpoint(address, port);
    ssize_t sent;
    do {
        sent = ::sendto(m_fd, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa),
                        sizeof sa);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) throw SocketError::fromErrno(errno);
    if (static_cast<std::size_t>(sent) != size) throw SocketError::shortSend();
}

bool UdpSocket::waitReadable(int timeoutMs) {
    pollfd p{m_fd, POLLIN, 0};
    const int r = ::poll(&p, 1, timeoutMs);
    return r > 0 && (p.revents & (POLLIN | POLLERR)) != 0;
}

std::size_t UdpSocket::receiveWaiting(std::vector<Datagram>& out, std::size_t maxCount,
                                      std::size_t bufferSize) {
    constexpr std::size_t Batch = 64;
    if (m_receiveBuffer.size() < Batch * bufferSize) m_receiveBuffer.resize(Batch * bufferSize);
    mmsghdr msgs[Batch];
    iovec iovs[Batch];
    sockaddr_in from[Batch];
    std::size_t taken = 0;
    while (taken < maxCount) {
        const std::size_t want = std::min(Batch, maxCount - taken);
        for (std::size_t i = 0; i < want; ++i) {
            iovs[i] = {m_receiveBuffer.data() + i * bufferSize, bufferSize};
            msgs[i] = {};
            msgs[i].msg_hdr.msg_iov = &iovs[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
            msgs[i].msg_hdr.msg_name = &from[i];
            msgs[i].msg_hdr.msg_namelen = sizeof from[i];
        }
        const int n = ::recvmmsg(m_fd, msgs, static_cast<unsigned>(want), MSG_DONTWAIT, nullptr);
        if (n <= 0) break;
        for (int i = 0; i < n; ++i) {
            // A datagram longer than the buffer fails to be received: it is dropped.
            if (msgs[i].msg_hdr.msg_flags & MSG_TRUNC) continue;
            Datagram d;
            const auto* p = static_cast<const std::uint8_t*>(iovs[i].iov_base);
            d.bytes.assign(p, p + msgs[i].msg_len);
            d.senderAddress = ntohl(from[i].sin_addr.s_addr);
            d.senderPort = ntohs(from[i].sin_port);
            out.push_back(std::move(d));
        }
        taken += static_cast<std::size_t>(n);
        if (static_cast<std::size_t>(n) < want) break;
    }
    return taken;
}

} // namespace velloran
