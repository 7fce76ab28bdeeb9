// SPDX-License-Identifier: GPL-3.0-or-later
// The two UDP endpoints of the window: the listener that receives the central unit's frames
// and hands them to the window's thread, and the sender of the commands.
#pragma once

#include "CanFrame.h"
#include "ReceivePipeline.h"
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

// The listener. Its thread waits for datagrams (1000 ms at a time) and takes what has arrived,
// up to MaxBurst datagrams at a time (one recvmmsg call on Linux; Winsock has no such call and
// takes them one call each), into one of Bursts reusable bursts (ReceivePipeline.h has their
// states). The thread that owns this object handles the bursts in the order received, one
// posted event per burst, each datagram through the handler one at a time; so the handler sees
// them in order, on the owner's thread, never nested, also inside any event pumping or modal
// loop of that thread, and input and painting are handled between two bursts. While the owner is
// busy the listener receives ahead, so the socket's queue does not overflow meanwhile; when every
// burst is taken it waits, and what arrives then waits in the socket's queue. The owner's thread is
// also told by the socket itself, through its event loop, and is then the one that receives: when
// it was idle it takes what has arrived and handles it at once, without the listener's hand-off;
// when told while it handles a burst, it takes what has arrived at the end of that burst and goes
// on with it (the socket's notices pause meanwhile). The listener then only takes what waits when
// the owner has not looked at the socket for a moment (1 ms). Both threads receive under one mutex,
// so the bursts keep the order of arrival.
class UDPServer : public QObject {
    Q_OBJECT
public:
    // data/size: exactly the bytes received (size >= 1); sender: dotted-decimal IPv4 address.
    // The handler is the owner's report boundary and raises nothing: an error escaping it would
    // unwind through Qt's event handling, so it ends the program instead.
    using Handler =
        std::function<void(const std::uint8_t* data, std::size_t size, const QString& sender)>;

    // How the owner's thread learns that datagrams have arrived: told by the socket through its
    // event loop, the listener reading ahead only while it does not look (the program's way);
    // or only through the listener's hand-off, as where the socket cannot be watched so.
    enum class Watch { EventLoop, ListenerOnly };

    // Binds address:port with no socket option and starts the thread.
    // Throws SocketError::bindFailed.
    UDPServer(std::uint32_t address, std::uint16_t port, Handler handler, QObject* parent = nullptr,
              Watch watch = Watch::EventLoop);
    ~UDPServer() override;

    // Stops the thread first; then whatever is not yet handled is dropped, also the rest of a
    // burst being handled. Idempotent; may be called from the handler.
    void stop();
    std::uint16_t localPort() const { return m_socket.localPort(); }

    // The most datagrams handed over in one go, and the most bursts received ahead.
    static constexpr std::size_t MaxBurst = ReceivePipeline::MaxBurst;
    static constexpr std::size_t Bursts = ReceivePipeline::Bursts;

    // --- For tests ------------------------------------------------------------------------
    // How many datagrams have been taken from the socket so far, by either thread, dropped ones
    // included (tests wait on it: "the listener has read").
    std::size_t datagramsReceived() const;

protected:
    bool event(QEvent* event) override;

private:
    void run();
    void receiveHere(bool now);
    void deliverNext();

    UdpSocket m_socket;
    Handler m_handler;
    std::unique_ptr<ReceivePipeline> m_pipeline; // shared with the listener's thread
    std::thread m_thread;
    std::unique_ptr<UdpSocket::LoopWatch> m_watch; // on the owner's thread; gone before the socket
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
    QString m_host; // the last host sent to, and its address
    std::uint32_t m_address = 0;
    bool m_hostValid = false;
};

} // namespace velloran
