// SPDX-License-Identifier: GPL-3.0-or-later
// The second baseline of the answer figures: the least Qt Widgets program with the program's own
// UDP link. One shown window (a label, nothing repainted), the link's listener (UDPServer: the
// socket wakes the window's thread through its event loop, as in the program) and its sender
// (UDPClient); each datagram is answered on the window's thread as the bare loops answer it (see
// BareLoop.h). Beside the bare loop and the program it tells what Qt's event loop and the link
// cost of the program's round trip, and what is the program's own.
//
//   velloran-bench-qtloop COMMAND_PORT UID [--record]
// Prints "port P" (its listening port, on 127.0.0.1) once its window is shown, and "ready"
// after its first datagram; each line on its standard input is answered with "count N", the
// datagrams received so far. It ends at the end of its standard input.
#include "BareLoop.h"
#include "UdpLink.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s COMMAND_PORT UID [--record]\n", argv[0]);
        return 2;
    }
    const auto commandPort = static_cast<std::uint16_t>(std::atoi(argv[1]));
    const auto uid = static_cast<std::uint16_t>(std::strtoul(argv[2], nullptr, 0));
    bench::BareLoop loop(uid, argc > 3 && std::string(argv[3]) == "--record");
#ifdef _WIN32
    // Lines end in "\n" alone, as the driver reads them.
    ::_setmode(::_fileno(stdout), _O_BINARY);
#endif
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Velloran Bench Qt Loop"));
    window.resize(320, 345);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("One socket, answering"), &window));

    const QString unit = QStringLiteral("127.0.0.1");
    velloran::UDPClient sender;
    std::atomic<unsigned long long> received{0};
    velloran::UDPServer server(
        0x7F000001, 0,
        [&](const std::uint8_t* data, std::size_t size, const QString&) {
            if (received.fetch_add(1, std::memory_order_relaxed) == 0) {
                std::printf("ready\n");
                std::fflush(stdout);
            }
            std::uint8_t answer[13];
            if (!loop.handle(data, size, answer))
                return;
            try {
                sender.send(answer, sizeof answer, unit, commandPort);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "velloran-bench-qtloop: %s\n", e.what());
            }
        },
        &window);

    window.show();
    // Once the event loop runs (the window shown and its first events handled).
    QTimer::singleShot(0, &window, [&server] {
        std::printf("port %u\n", server.localPort());
        std::fflush(stdout);
    });
    std::thread([&received] {
        char line[256];
        while (std::fgets(line, sizeof line, stdin)) {
            std::printf("count %llu\n", received.load(std::memory_order_relaxed));
            std::fflush(stdout);
        }
        std::_Exit(0);
    }).detach();
    return app.exec();
}
