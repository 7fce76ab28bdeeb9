// SPDX-License-Identifier: GPL-3.0-or-later
// The window side of the hand-off benchmarks: the real TMainForm, in this process, on the
// offscreen platform, listening on a free loopback port and sending its commands to
// 127.0.0.1:COMMAND_PORT.
//
//   velloran-bench-window COMMAND_PORT [--link-only]
// Prints "port P" (its listening port). Once a frame from 127.0.0.1 has made it find its
// central unit, it selects DCC locomotive 3 (UID 0xC003) as a user would (protocol, address,
// leaving the field) and prints "ready". Each line on its standard input is answered with
// "count N", the datagrams its report handler has been given so far.
// With --link-only there is no window: the link alone, whose handler answers each function
// report for UID 0xC003 that changes a box as the window does (the cost of the hand-off itself).
#include "UMainForm.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <unistd.h>

namespace {

// Answers "count N" to each line on the standard input; quits at its end.
class CountAnswers {
public:
    explicit CountAnswers(std::function<std::size_t()> count)
        : m_count(std::move(count)), m_input(STDIN_FILENO, QSocketNotifier::Read) {
        QObject::connect(&m_input, &QSocketNotifier::activated, [this] {
            char chunk[256];
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n <= 0) {
                m_input.setEnabled(false);
                QCoreApplication::quit();
                return;
            }
            for (ssize_t i = 0; i < n; ++i)
                if (chunk[i] == '\n')
                    std::printf("count %zu\n", m_count());
            std::fflush(stdout);
        });
    }

private:
    std::function<std::size_t()> m_count;
    QSocketNotifier m_input;
};

// The window's part without the window: answers a function report for UID 0xC003 that changes
// a box with the function command, then handles pending events, as the window does.
struct Echo {
    std::uint16_t commandPort;
    std::size_t handled = 0;
    bool boxes[32] = {};
    velloran::UDPClient client;

    void operator()(const std::uint8_t* b, std::size_t size, const QString& sender) {
        if (handled++ == 0) {
            std::printf("ready\n");
            std::fflush(stdout);
        }
        if (size != 13 || b[1] != 0x0D || b[4] != 6 || b[7] != 0xC0 || b[8] != 0x03 || b[9] >= 32 ||
            boxes[b[9]] == (b[10] == 1))
            return;
        boxes[b[9]] = b[10] == 1;
        const std::uint8_t answer[13] = {0, 0x0C, 3, 0, 6, 0, 0, 0xC0, 3, b[9], b[10] == 1, 0, 0};
        client.send(answer, sizeof answer, sender, commandPort);
        QCoreApplication::processEvents();
    }
};

int linkOnly(std::uint16_t commandPort) {
    Echo echo{commandPort, 0, {}, {}};
    velloran::UDPServer server(0x7F000001, 0,
                               [&echo](const std::uint8_t* b, std::size_t size,
                                       const QString& sender) { echo(b, size, sender); });
    std::printf("port %u\n", server.localPort());
    std::fflush(stdout);
    CountAnswers answers([&echo] { return echo.handled; });
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s COMMAND_PORT [--link-only]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto commandPort = static_cast<std::uint16_t>(std::atoi(argv[1]));
    const std::string_view mode = argc > 2 ? argv[2] : "";
    if (mode == "--link-only")
        return linkOnly(commandPort);

    velloran::TMainForm form(velloran::LinkConfig{0x7F000001, 0, commandPort});
    form.show();
    std::printf("port %u\n", form.listenPort());
    std::fflush(stdout);

    QTimer select;
    QObject::connect(&select, &QTimer::timeout, [&] {
        if (!form.CS2_IP_Got())
            return;
        select.stop();
        velloran::Guard([&] {
            form.rgProtocol->SetItemIndex(1); // DCC; focuses the address field
            form.edAddr->setText(QStringLiteral("3"));
            form.edAddrExit();
        });
        std::printf(form.AddrValid() ? "ready\n" : "selection failed\n");
        std::fflush(stdout);
    });
    select.start(10);
    CountAnswers answers([&form] { return form.datagramsHandled(); });
    return app.exec();
}
