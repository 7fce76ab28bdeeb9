// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated unit's locomotive list over TCP, served as the unit serves it: on a request for
// "loks" (command 0x20, DLC 8) the acknowledgement (0x41), then the stream of command 0x21 frames
// with the unit's own hash, a status frame of the unit in the middle of it; the connection stays
// open until the peer closes it. Or, on purpose, one of the faults a program must survive.
// One connection at a time, on a thread of its own.
#pragma once

#include "CanFrame.h"
#include "TcpListener.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velloran::sim {

enum class ListFault {
    None,
    Refuse,   // nothing listens on the port: the connection is refused
    Silent,   // the request is read and never answered
    Drop,     // half the stream, then the connection is closed
    Stall,    // half the stream, then nothing more (the connection stays open)
    Chatty,   // half the stream, then only the unit's status frames, one every 100 ms
    Trickle,  // the whole stream, one frame every 100 ms: it moves, and would take minutes
    Crc,      // the header's CRC is wrong
    TooLong,  // the header announces 1 MiB + 1 bytes
    HugeSize, // the payload announces 16 MiB + 1 bytes of text
    BadZlib,  // the zlib stream is damaged (the CRC matches it)
    Bomb,     // the zlib stream inflates to far more than the payload announces
    NotAList, // the text is another file
    LongLine, // the list has a line far too long
    NotUtf8,  // a name in Latin-1
    Empty,    // a list without a locomotive
};

// "none", "refuse", ... "empty" (as the option --list-fault takes them), and back.
const char* ListFaultName(ListFault fault);
std::optional<ListFault> ParseListFault(const std::string& name);
std::string ListFaultNames(); // "refuse|silent|...|empty"

// The built-in list (the unit's lokomotive.cs2 format, in the forms of both generations of the
// unit): locomotives of each protocol, names with accents, momentary functions, one sx1, two
// locomotives on the same address, functions above F15 in a .funktionen_2 block.
const std::string& BuiltInLocos();

class ListServer {
public:
    // Binds address:port (0: the system chooses) and starts serving. Throws SocketError.
    // locos: the list's text; log: one line per event (from the server's thread).
    ListServer(std::uint32_t address, std::uint16_t port, std::string locos, ListFault fault,
               std::function<void(const std::string&)> log);
    ~ListServer(); // stops the thread, closes everything
    ListServer(const ListServer&) = delete;
    ListServer& operator=(const ListServer&) = delete;

    std::uint16_t port() const { return m_port; }
    void setFault(ListFault fault) { m_fault = fault; }
    std::size_t requestsServed() const { return m_served; }

private:
    void run();
    void serve(TcpSocket& connection);
    void answer(TcpSocket& connection);
    void waitForClose(TcpSocket& connection, bool chatty = false);
    // Sends the frames one by one, TrickleMs apart; false once the peer has gone.
    bool trickle(TcpSocket& connection, const std::vector<CanFrame>& frames);
    void log(const std::string& line);

    std::unique_ptr<TcpListener> m_listener;
    std::uint16_t m_port = 0;
    std::string m_locos;
    std::atomic<ListFault> m_fault;
    std::function<void(const std::string&)> m_log;
    std::atomic<bool> m_stopping{false};
    std::atomic<std::size_t> m_served{0};
    std::thread m_thread;
};

} // namespace velloran::sim
