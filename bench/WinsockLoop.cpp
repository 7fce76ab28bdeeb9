// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows baseline of the answer figures: velloran-bench-echo on Winsock, cross-built with
// the program and run under the same Wine. One thread receives on a loopback socket, one
// datagram per call (a blocking recvfrom), and answers each function report for its locomotive
// that changes one of its functions' states with the function command the window would send (see
// BareLoop.h). With --record it also keeps a record of its own commands, for a unit that answers
// each of them.
//
//   velloran-bench-winsock COMMAND_PORT UID [--record]
// Prints "port P" (its listening port) and "ready" after its first datagram; each line on its
// standard input is answered with "count N", the datagrams received so far.
#include "BareLoop.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s COMMAND_PORT UID [--record]\n", argv[0]);
        return 2;
    }
    const auto commandPort = static_cast<std::uint16_t>(std::atoi(argv[1]));
    const auto uid = static_cast<std::uint16_t>(std::strtoul(argv[2], nullptr, 0));
    bench::BareLoop loop(uid, argc > 3 && std::string(argv[3]) == "--record");
    // Lines end in "\n" alone, as the driver reads them.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return 1;
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s == INVALID_SOCKET ||
        ::bind(s, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0)
        return 1;
    int len = sizeof self;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&self), &len);
    std::printf("port %u\n", ntohs(self.sin_port));
    std::fflush(stdout);

    sockaddr_in unit{};
    unit.sin_family = AF_INET;
    unit.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    unit.sin_port = htons(commandPort);

    std::atomic<unsigned long long> received{0};
    std::thread([&received] {
        char line[256];
        while (std::fgets(line, sizeof line, stdin)) {
            std::printf("count %llu\n", received.load(std::memory_order_relaxed));
            std::fflush(stdout);
        }
        std::_Exit(0);
    }).detach();

    char b[8192];
    for (;;) {
        const int n = ::recvfrom(s, b, sizeof b, 0, nullptr, nullptr);
        if (n < 0)
            continue;
        if (received.fetch_add(1, std::memory_order_relaxed) == 0) {
            std::printf("ready\n");
            std::fflush(stdout);
        }
        std::uint8_t answer[13];
        if (loop.handle(reinterpret_cast<const std::uint8_t*>(b), static_cast<std::size_t>(n),
                        answer))
            ::sendto(s, reinterpret_cast<const char*>(answer), sizeof answer, 0,
                     reinterpret_cast<const sockaddr*>(&unit), sizeof unit);
    }
}
