// SPDX-License-Identifier: GPL-3.0-or-later
// The baseline of the hand-off benchmarks: the least a program can do with the central unit's
// frames. One thread receives on a loopback socket and answers each function report for its
// locomotive that changes one of its functions' states with the function command the window
// would send (see BareLoop.h). It receives one datagram per system call, or with --batch up to
// 256 per system call (recvmmsg), as the window's link does. With --record it also keeps a
// record of its own commands, for a unit that answers each of them.
//
//   velloran-bench-echo COMMAND_PORT UID [--batch] [--record]
// Prints "port P" (its listening port) and "ready" after its first datagram; each line on its
// standard input is answered with "count N", the datagrams received so far.
#include "BareLoop.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s COMMAND_PORT UID [--batch] [--record]\n", argv[0]);
        return 2;
    }
    const auto commandPort = static_cast<std::uint16_t>(std::atoi(argv[1]));
    const auto uid = static_cast<std::uint16_t>(std::strtoul(argv[2], nullptr, 0));
    bool batch = false, record = false;
    for (int i = 3; i < argc; ++i) {
        batch = batch || std::string(argv[i]) == "--batch";
        record = record || std::string(argv[i]) == "--record";
    }
    bench::BareLoop loop(uid, record);
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0)
        return 1;
    socklen_t len = sizeof self;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len);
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

    auto handle = [&](const std::uint8_t* b, std::size_t n) {
        if (received.fetch_add(1, std::memory_order_relaxed) == 0) {
            std::printf("ready\n");
            std::fflush(stdout);
        }
        std::uint8_t answer[13];
        if (loop.handle(b, n, answer))
            ::sendto(fd, answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&unit), sizeof unit);
    };
    if (batch) {
        constexpr unsigned Batch = 256;
        static std::uint8_t buffers[Batch][8192];
        static mmsghdr messages[Batch];
        static iovec iovs[Batch];
        for (unsigned i = 0; i < Batch; ++i) {
            iovs[i] = {buffers[i], sizeof buffers[i]};
            messages[i].msg_hdr.msg_iov = &iovs[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        for (;;) {
            const int n = ::recvmmsg(fd, messages, Batch, MSG_WAITFORONE, nullptr);
            for (int i = 0; i < n; ++i)
                handle(buffers[i], messages[i].msg_len);
        }
    }
    std::uint8_t b[8192];
    for (;;) {
        const ssize_t n = ::recv(fd, b, sizeof b, 0);
        if (n >= 0)
            handle(b, static_cast<std::size_t>(n));
    }
}
