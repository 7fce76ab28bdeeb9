// A plain IPv4 datagram socket (POSIX), the one place of the program that touches the
// platform's socket interface. Failures throw SocketError.
#pragma once

#include "SocketError.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velloran {

// Dotted-decimal IPv4 text <-> address in host byte order. No name resolution.
std::optional<std::uint32_t> ParseDottedIPv4(const std::string& text);
std::string DottedIPv4(std::uint32_t address);
bool IsLoopback(std::uint32_t address); // 127.0.0.0/8

struct Datagram {
    std::vector<std::uint8_t> bytes; // exactly as many as were received
    std::uint32_t senderAddress = 0; // host byte order
    std::uint16_t senderPort = 0;
};

class UdpSocket {
public:
    UdpSocket(); // opens the socket; no option is set
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Binds to address:port (port 0: the system chooses). Throws SocketError::bindFailed.
    void bind(std::uint32_t address, std::uint16_t port);
    std::uint16_t localPort() const;

    // Sends one datagram to address:port. Throws SocketError (too large, short, system).
    void sendTo(const std::uint8_t* data, std::size_t size, std::uint32_t address,
                std::uint16_t port);
    void sendTo(const std::vector<std::uint8_t>& bytes, std::uint32_t address, std::uint16_t port) {
        sendTo(bytes.data(), bytes.size(), address, port);
    }

    // Waits up to timeoutMs for a datagram to be readable.
    bool waitReadable(int timeoutMs);

    // Receives the datagrams that are waiting, at most maxCount, without blocking, each into
    // a buffer of bufferSize bytes; a datagram longer than the buffer is dropped. Appends to
    // out and returns how many datagrams were taken from the queue (dropped ones included).
    std::size_t receiveWaiting(std::vector<Datagram>& out, std::size_t maxCount,
                               std::size_t bufferSize);

    int handle() const { return m_fd; }

    // The largest datagram a send accepts.
    static constexpr std::size_t MaxDatagram = 65507;

private:
    int m_fd = -1;
    std::vector<std::uint8_t> m_receiveBuffer; // reused by receiveWaiting
};

} // namespace velloran
