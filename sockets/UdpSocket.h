// SPDX-License-Identifier: GPL-3.0-or-later
// A plain IPv4 datagram socket, the one place of the program that touches the platform's socket
// interface: POSIX sockets (UdpSocketPosix.cpp) or Winsock (UdpSocketWin.cpp); what the two
// share is in UdpSocket.cpp. Opening, binding, sending and the socket options throw SocketError
// when they fail, numbered as Winsock numbers them on every platform. Receiving never throws: see
// receiveWaiting().
#pragma once

#include "SocketError.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velloran {

// Dotted-decimal IPv4 text <-> address in host byte order. No name resolution.
std::optional<std::uint32_t> ParseDottedIPv4(const std::string& text);
std::string DottedIPv4(std::uint32_t address);
bool IsLoopback(std::uint32_t address); // 127.0.0.0/8

// The Windows socket number of one of the platform's own error numbers (errno under POSIX;
// under Windows what WSAGetLastError() gives, which is that number already); 0 when it has none.
int SocketErrorCode(int systemError);
// The error of a failed system call, from the platform's own error number: SocketError::system
// with its socket number, or with the number itself when it has none (the message still names
// it, with no text).
SocketError SystemSocketError(int systemError);

// A few of the platform's own error numbers (errno values under POSIX, Winsock's under Windows),
// for the tests of the mapping.
namespace SystemErrors {
extern const int AccessDenied;
extern const int AddressInUse;
extern const int ConnectionRefused;
extern const int HostUnreachable;
extern const int NotASocketError; // an error number of the system with no socket number
} // namespace SystemErrors

struct Datagram {
    std::vector<std::uint8_t> bytes; // exactly as many as were received
    std::uint32_t senderAddress = 0; // host byte order
    std::uint16_t senderPort = 0;
};

// Storage for a burst of received datagrams, made once and reused for every burst. The first
// HeadSize bytes of each datagram (a frame is 13) land in one packed area; the rest of a longer
// one in a block of its own, which only a long datagram touches. So a burst of frames uses a few
// kilobytes of memory, whatever the largest datagram allowed.
class DatagramBurst {
public:
    static constexpr std::size_t HeadSize = 32;

    // Room for capacity datagrams of up to bufferSize bytes each.
    DatagramBurst(std::size_t capacity, std::size_t bufferSize);
    ~DatagramBurst();
    DatagramBurst(const DatagramBurst&) = delete;
    DatagramBurst& operator=(const DatagramBurst&) = delete;

    std::size_t capacity() const { return m_capacity; }
    std::size_t bufferSize() const { return m_bufferSize; }
    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // How many more datagrams a receive can take (dropped ones use room too).
    std::size_t room() const { return m_capacity - m_used; }
    void clear() { m_count = m_used = 0; }

    // Datagram i of the burst, in the order received: its bytes (contiguous, exactly as many as
    // were received; 0 is possible) and its sender (host byte order).
    const std::uint8_t* data(std::size_t i) const { return m_items[i].data; }
    std::size_t length(std::size_t i) const { return m_items[i].length; }
    std::uint32_t senderAddress(std::size_t i) const { return m_items[i].address; }
    std::uint16_t senderPort(std::size_t i) const { return m_items[i].port; }

private:
    friend class UdpSocket;
    // The two parts that datagram i is received into: its head, then the rest of its own block
    // (whose first bytes stay free for a copy of the head, so that a long datagram ends up
    // contiguous).
    std::uint8_t* head(std::size_t i) const { return m_heads.get() + i * m_headSize; }
    std::uint8_t* rest(std::size_t i) const {
        return m_blocks.get() + i * m_bufferSize + m_headSize;
    }
    std::size_t restSize() const { return m_bufferSize - m_headSize; }
    // Keeps slot i, received with length bytes from address:port, as the next datagram.
    void keep(std::size_t i, std::size_t length, std::uint32_t address, std::uint16_t port);

    struct Item {
        const std::uint8_t* data;
        std::uint32_t length;
        std::uint32_t address;
        std::uint16_t port;
    };
    std::size_t m_capacity;
    std::size_t m_bufferSize;
    std::size_t m_headSize;                  // HeadSize, or less for a smaller buffer
    std::size_t m_count = 0;                 // datagrams kept
    std::size_t m_used = 0;                  // slots taken by a receive, dropped datagrams included
    std::unique_ptr<std::uint8_t[]> m_heads; // capacity x HeadSize
    std::unique_ptr<std::uint8_t[]> m_blocks; // capacity x bufferSize, left untouched
    std::vector<Item> m_items;
    // The system calls' descriptors, pointing into the storage above for good: of the platform,
    // which makes them from head() and rest() and frees them.
    struct SystemBuffers;
    struct FreeSystemBuffers {
        void operator()(SystemBuffers* buffers) const;
    };
    static SystemBuffers* MakeSystemBuffers(const DatagramBurst& burst);
    std::unique_ptr<SystemBuffers, FreeSystemBuffers> m_system;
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

    // Waits up to timeoutMs for a datagram to be readable; true when one is. Ends at once, and
    // returns false, once interruptWaits() has been called.
    bool waitReadable(int timeoutMs);
    // Ends the wait under way in another thread, and every later one, for good.
    void interruptWaits();

    // Receives the datagrams that are waiting, at most maxCount, without blocking, each into
    // a buffer of bufferSize bytes; a datagram longer than the buffer is dropped. Appends to
    // out and returns how many datagrams were taken from the queue (dropped ones included).
    // A receive that fails takes nothing and reads as "nothing waiting": what a bound datagram
    // socket reports there is an error left by an earlier send (reading it clears it), not one
    // of a datagram, and the listener has nobody to show it to.
    std::size_t receiveWaiting(std::vector<Datagram>& out, std::size_t maxCount,
                               std::size_t bufferSize);
    // The same into a burst (one recvmmsg call on Linux; Winsock has none, one call a datagram):
    // appends at most maxCount datagrams (and no more than its room), each of at most its
    // buffer size.
    std::size_t receiveWaiting(DatagramBurst& burst, std::size_t maxCount = SIZE_MAX);

    // Watches the socket from the event loop of the calling thread, while another thread may
    // still wait in waitReadable(): see LoopWatch. nullptr where the socket cannot be watched so.
    class LoopWatch;
    using Readable = std::function<void(bool now)>;
    std::unique_ptr<LoopWatch> watchFromEventLoop(Readable readable);
    // How many datagrams to take at once when the watch says "now": a whole burst where one system
    // call takes it, one where each is a call of its own and the empty one that ends it another
    // (Winsock); the watch tells again at once about the rest.
    static const std::size_t TakeNow;

    // The largest datagram a send accepts.
    static constexpr std::size_t MaxDatagram = 65507;

    // --- For tests ------------------------------------------------------------------------
    // Lets this socket share its address with later binds (SO_REUSEADDR), and tells whether its
    // broadcast flag is on (SO_BROADCAST).
    void allowAddressReuse();
    bool broadcastEnabled() const;

private:
#ifdef _WIN32
    std::uintptr_t m_socket;     // a SOCKET
    void* m_readable = nullptr;  // an event that FD_READ sets, while no loop watch exists
    void* m_interrupt = nullptr; // a manual-reset event that interruptWaits() sets for good
    // While a loop watch exists: a loopback socket of its own, to which interruptWaits() sends
    // one byte that is never read, so that a wait (a select on both) ends for good.
    std::uintptr_t m_wake;
    bool m_watched = false;
#else
    int m_fd = -1;
    int m_interrupt[2] = {-1, -1}; // a pipe that ends every wait once a byte is written to it
#endif
    std::unique_ptr<DatagramBurst> m_scratch; // reused by the vector form of receiveWaiting
};

// The event loop's watch of a socket. readable(now) runs on the thread that made the watch, from
// its event loop (a nested one too), when a datagram is waiting; it comes again only after a
// receive from the socket, by any thread, so the callee should receive. now is true when the
// thread may handle the datagram at once: when it has gone round its event loop since the last
// such call. Otherwise (notices one after another) it should hand what it receives to the event
// loop's queue, so that input and painting keep their turn: a notice of Winsock is a posted
// window message, which Windows hands out before them.
class UdpSocket::LoopWatch {
public:
    virtual ~LoopWatch() = default;
    // Nothing is told while paused (then at once, if anything waits). On the watching thread.
    virtual void setPaused(bool paused) = 0;
    // Nothing is told any more. On the watching thread.
    virtual void stop() = 0;
};

} // namespace velloran
