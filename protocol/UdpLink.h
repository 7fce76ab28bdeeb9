// The two UDP endpoints of the window: the listener that receives the central unit's frames
// and hands them to the window's thread, and the sender of the commands.
#pragma once

#include "CanFrame.h"
#include "UdpSocket.h"

#include <QObject>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace velloran {

inline constexpr std::uint16_t ReportPort = 15730;
inline constexpr std::uint16_t CommandPort = 15731;
inline constexpr std::size_t ReceiveBufferSize = 8192;

// The listener. Its thread waits for datagrams (1000 ms at a time), takes what has arrived in
// one system call, hands that burst to the thread that owns this object through a posted event
// and blocks until every datagram of it has gone through the handler. So the handler sees the
// datagrams one at a time, in the order received, on the owner's thread, and also inside any
// event pumping or modal loop of that thread.
class UDPServer : public QObject {
    Q_OBJECT
public:
    // data/size: exactly the bytes received (size >= 1); sender: dotted-decimal IPv4 address.
    using Handler =
        std::function<void(const std::uint8_t* data, std::size_t size, const QString& sender)>;

    // Binds address:port with no socket option and starts the thread.
    // Throws SocketError::bindFailed.
    UDPServer(std::uint32_t address, std::uint16_t port, Handler handler,
              QObject* parent = nullptr);
    ~UDPServer() override;

    // Stops the thread; a burst not yet handled is dropped. Idempotent.
    void stop();
    std::uint16_t localPort() const { return m_socket.localPort(); }

    // The most datagrams handed over in one go.
    static constexpr std::size_t MaxBurst = 256;

protected:
    bool event(QEvent* event) override;

private:
    struct Shared;
    class Delivery;
    void run();

    UdpSocket m_socket;
    Handler m_handler;
    std::shared_ptr<Shared> m_shared;
    int m_wake[2] = {-1, -1}; // a pipe that ends the thread's wait at once
    std::thread m_thread;
};

// The sender: its own socket, bound to any local address and a port of the system's choice,
// broadcast flag off, never connected; every datagram names its destination.
class UDPClient {
public:
    UDPClient();
    // Sends one datagram to host:port; host is dotted-decimal IPv4 text, used unchanged.
    // Throws SocketError.
    void send(const std::uint8_t* data, std::size_t size, const QString& host, std::uint16_t port);
    void send(const CanFrame& frame, const QString& host, std::uint16_t port) {
        send(frame.data(), frame.size(), host, port);
    }
    std::uint16_t localPort() const { return m_socket.localPort(); }

private:
    UdpSocket m_socket;
};

} // namespace velloran
