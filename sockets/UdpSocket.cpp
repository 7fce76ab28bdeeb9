// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of the socket class that are the same on every platform.
#include "UdpSocket.h"

#include "UdpSocketSystem.h"

#include <algorithm>
#include <cstring>

namespace velloran {

// Exactly four decimal parts of 0..255 joined by dots, without leading zeros, signs or blanks;
// the text ends at its first NUL.
std::optional<std::uint32_t> ParseDottedIPv4(const std::string& text) {
    std::uint32_t address = 0;
    unsigned part = 0;
    int parts = 0;
    bool digits = false;
    for (const char c : text) {
        if (c == '\0')
            break;
        if (c >= '0' && c <= '9') {
            // A digit after a part that is still 0 is refused, so "0" passes and "01" does not.
            if (digits && part == 0)
                return std::nullopt; // a leading zero
            part = part * 10 + static_cast<unsigned>(c - '0');
            // Checked at every digit, so part never exceeds 2559 and cannot overflow however long
            // the text is.
            if (part > 255)
                return std::nullopt;
            if (!digits) {
                if (++parts > 4)
                    return std::nullopt;
                digits = true;
            }
        } else if (c == '.' && digits) {
            // A dot after the fourth part is refused, as in "1.2.3.4.".
            if (parts == 4)
                return std::nullopt;
            address = address << 8 | part;
            part = 0;
            digits = false;
        } else {
            return std::nullopt;
        }
    }
    if (parts < 4 || !digits)
        return std::nullopt;
    return address << 8 | part;
}

std::string DottedIPv4(std::uint32_t address) {
    return std::to_string((address >> 24) & 0xFF) + '.' + std::to_string((address >> 16) & 0xFF) +
           '.' + std::to_string((address >> 8) & 0xFF) + '.' + std::to_string(address & 0xFF);
}

bool IsLoopback(std::uint32_t address) {
    return (address >> 24) == 127;
}

SocketError SystemSocketError(int systemError) {
    const int code = SocketErrorCode(systemError);
    return SocketError::system(code != 0 ? code : systemError);
}

namespace detail {
// Converts from host to network byte order; AddressOf and PortOf convert back.
sockaddr_in Endpoint(std::uint32_t address, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(port);
    return sa;
}
std::uint32_t AddressOf(const sockaddr_in& endpoint) {
    return ntohl(endpoint.sin_addr.s_addr);
}
std::uint16_t PortOf(const sockaddr_in& endpoint) {
    return ntohs(endpoint.sin_port);
}
} // namespace detail

// The order of the members matters: m_headSize sizes m_heads, and MakeSystemBuffers comes last
// because it needs the finished storage.
DatagramBurst::DatagramBurst(std::size_t capacity, std::size_t bufferSize)
    : m_capacity(capacity), m_bufferSize(bufferSize), m_headSize(std::min(HeadSize, bufferSize)),
      // Default-initialised: pages that no datagram has reached are never touched.
      m_heads(new std::uint8_t[capacity * m_headSize]),
      m_blocks(new std::uint8_t[capacity * bufferSize]), m_items(capacity),
      m_system(MakeSystemBuffers(*this)) {}

// Members go in reverse order, so the system's descriptors are freed before the storage they point
// into.
DatagramBurst::~DatagramBurst() = default;

void DatagramBurst::keep(std::size_t i, std::size_t length, std::uint32_t address,
                         std::uint16_t port) {
    const std::uint8_t* data = head(i);
    if (length > m_headSize) {
        // The bytes after the head were received at their final place in the block, so only the
        // head is copied in front. With a 32-byte head, a datagram of 100 bytes has 32 to 99 there
        // already.
        std::uint8_t* block = rest(i) - m_headSize;
        std::memcpy(block, data, m_headSize);
        data = block;
    }
    // Fills the next free item, not item i, so dropped datagrams leave no gaps.
    m_items[m_count++] = {data, static_cast<std::uint32_t>(length), address, port};
}

std::size_t UdpSocket::receiveWaiting(std::vector<Datagram>& out, std::size_t maxCount,
                                      std::size_t bufferSize) {
    constexpr std::size_t Batch = 64;
    // The scratch burst is kept between calls and rebuilt only when the buffer size changes.
    if (!m_scratch || m_scratch->bufferSize() != bufferSize)
        m_scratch = std::make_unique<DatagramBurst>(Batch, bufferSize);
    std::size_t taken = 0;
    while (taken < maxCount) {
        // A maxCount of 100 asks for 64 and then 36.
        const std::size_t want = std::min(Batch, maxCount - taken);
        m_scratch->clear();
        const std::size_t n = receiveWaiting(*m_scratch, want);
        for (std::size_t i = 0; i < m_scratch->size(); ++i) {
            const std::uint8_t* p = m_scratch->data(i);
            out.push_back({{p, p + m_scratch->length(i)},
                           m_scratch->senderAddress(i),
                           m_scratch->senderPort(i)});
        }
        // n includes dropped datagrams, so it can exceed the number appended to out. Fewer than
        // wanted means that nothing more was waiting.
        taken += n;
        if (n < want)
            break;
    }
    return taken;
}

} // namespace velloran
