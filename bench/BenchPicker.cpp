// SPDX-License-Identifier: GPL-3.0-or-later
// Figure 8 of the benchmark table: the unit's list of 1,000 locomotives (about 0.75 MB of
// text) read into the picker, in process (offscreen), with the window's real fetch.
//
//   velloran-bench-picker ROUNDS LOCOMOTIVES REPORTS_PER_SECOND
//
// A list server of its own on 127.0.0.1 (a free TCP port) answers the request as the unit does
// (acknowledgement, header, data frames, a status frame every 200 frames), the whole stream in
// one go; the window (TMainForm, listening on a free loopback port) opens its picker with F2's
// handler. Meanwhile a sender thread sends speed reports of the selected locomotive to the
// window at REPORTS_PER_SECOND, and a zero timer on the window's thread notes each time the
// event loop comes round. Per round: the time from the last byte the server wrote to the picker
// filled and painted, the longest stretch without the event loop coming round from the
// request to the picker filled, and the window's own part (the list put into the picker and
// painted). The first round opens the picker by F2's handler and is not counted; the others
// are "Actualiser". Prints "RESULT <name> <value>" lines (medians, and the worst
// stretch of all rounds).
#include "BenchSupport.h"
#include "LocomotivePicker.h"
#include "LocomotiveSession.h"
#include "UMainForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QTreeView>
#include <atomic>
#include <mutex>
#include <thread>

using namespace bench;

namespace {

void result(const std::string& name, double value, const char* format = "%.2f") {
    std::printf(("RESULT %s " + std::string(format) + "\n").c_str(), name.c_str(), value);
    std::fflush(stdout);
}

// A list in the unit's format, about 750 bytes per locomotive.
QByteArray listText(int count) {
    static const char* const types[] = {"mfx", "dcc", "mm2_prg", "mm2_dil8"};
    QByteArray text = "[lokomotive]\nversion\n .minor=3\nsession\n .id=4711\n";
    for (int i = 0; i < count; ++i) {
        const char* type = types[i % 4];
        const int address = 1 + i % 250;
        const int uid = i % 4 == 0 ? 0x4000 + address : i % 4 == 1 ? 0xC000 + address : address;
        text += "lokomotive\n";
        text += " .name=Locomotive n\xC2\xB0 " + QByteArray::number(i) +
                " \xC3\xA9"
                "lectrique\n";
        text += " .uid=0x" + QByteArray::number(uid, 16) + "\n";
        text += " .adresse=0x" + QByteArray::number(address, 16) + "\n";
        text += " .typ=" + QByteArray(type) + "\n";
        text += " .sid=0x" + QByteArray::number(address, 16) + "\n";
        text += " .mfxuid=0x" + QByteArray::number(0x7a000000 + i, 16) + "\n";
        text += " .icon=Locomotive " + QByteArray::number(i) + "\n";
        text += " .av=60\n .bv=40\n .volume=200\n .velocity=0\n .richtung=0\n .tachomax=320\n"
                " .vmax=255\n .vmin=13\n";
        for (int n = 0; n < 16; ++n) {
            text += " .funktionen\n  ..nr=" + QByteArray::number(n) + "\n";
            text += " ..typ=" + QByteArray::number(n == 2 ? 138 : 1 + n * 3) + "\n";
        }
    }
    return text;
}

std::uint16_t crc16(const QByteArray& bytes) {
    std::uint16_t crc = 0xFFFF;
    for (const char c : bytes) {
        crc ^= static_cast<std::uint16_t>(static_cast<std::uint8_t>(c) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

QByteArray frameBytes(std::uint8_t command, std::uint8_t dlc, const std::uint8_t* data) {
    QByteArray f(13, '\0');
    f[1] = static_cast<char>(command);
    f[2] = static_cast<char>(0xBE);
    f[3] = static_cast<char>(0xEF);
    f[4] = static_cast<char>(dlc);
    for (int i = 0; i < dlc; ++i)
        f[5 + i] = static_cast<char>(data[i]);
    return f;
}

// The acknowledgement and the stream of the list, as the unit writes them on TCP.
QByteArray streamOf(const QByteArray& text) {
    QByteArray payload = qCompress(text, 6); // 4 bytes of size, then zlib
    const auto length = static_cast<std::uint32_t>(payload.size());
    while (payload.size() % 8)
        payload.append('\0');
    QByteArray out;
    const std::uint8_t loks[8] = {'l', 'o', 'k', 's', 0, 0, 0, 0};
    out += frameBytes(0x41, 8, loks);
    const std::uint16_t crc = crc16(payload);
    const std::uint8_t header[6] = {
        static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
        static_cast<std::uint8_t>(length >> 8),  static_cast<std::uint8_t>(length),
        static_cast<std::uint8_t>(crc >> 8),     static_cast<std::uint8_t>(crc)};
    out += frameBytes(0x42, 6, header);
    const std::uint8_t status[8] = {0, 0, 0, 0, 0x0B, 0, 0, 0};
    for (qsizetype i = 0; i < payload.size(); i += 8) {
        out += frameBytes(0x42, 8, reinterpret_cast<const std::uint8_t*>(payload.constData() + i));
        if ((i / 8) % 200 == 199)
            out += frameBytes(0x01, 5, status); // the unit's other traffic in between
    }
    return out;
}

// Serves the stream once per connection; notes when the last byte was written.
class ListServer {
public:
    explicit ListServer(QByteArray stream) : m_stream(std::move(stream)) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in sa = endpoint(Loopback, 0);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(m_fd, 4))
            die("list server");
        socklen_t len = sizeof sa;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len);
        m_port = ntohs(sa.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~ListServer() {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    std::uint16_t port() const { return m_port; }
    std::int64_t lastByteNs() const { return m_lastByte.load(); }

private:
    void run() {
        while (!m_stop) {
            const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                return;
            char request[13];
            std::size_t got = 0;
            while (got < sizeof request) {
                const ssize_t n = ::recv(c, request + got, sizeof request - got, 0);
                if (n <= 0)
                    break;
                got += static_cast<std::size_t>(n);
            }
            std::size_t sent = 0;
            while (got == sizeof request && sent < static_cast<std::size_t>(m_stream.size())) {
                const ssize_t n =
                    ::send(c, m_stream.constData() + sent,
                           static_cast<std::size_t>(m_stream.size()) - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
            m_lastByte = nowNs();
            // The program closes the connection once the stream is whole.
            char rest[64];
            while (::recv(c, rest, sizeof rest, 0) > 0) {
            }
            ::close(c);
        }
    }

    QByteArray m_stream;
    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<std::int64_t> m_lastByte{0};
    std::thread m_thread;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int count = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int rate = argc > 3 ? std::atoi(argv[3]) : 1000;

    const QByteArray text = listText(count);
    const QByteArray stream = streamOf(text);
    ListServer server(stream);

    // The window knows the unit at 127.0.0.1 (as after discovery) and fetches from the server.
    velloran::LinkConfig config{Loopback, 0, 9, server.port()};
    velloran::TMainForm form(config);
    form.show();
    form.Model().SetUnit(QStringLiteral("127.0.0.1"));
    form.Session().SetHost(form.CS2_IP());
    form.Model().SetUnitKnown(true);
    form.EnableCommandControls(true);
    // DCC 3 selected (its queries go to the discard port).
    form.Model().SetAddr(1, 0xC003);
    form.Model().Accept(velloran::DecoderProtocols[1].maxFunction, 0);

    // Reports of the selected locomotive arrive all along.
    std::atomic<bool> sending{true};
    std::thread sender([&] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_in to = endpoint(Loopback, form.listenPort());
        const Frame report = frame(0x09, 6, 0xC003, 0x01, 0x2C);
        const auto period = std::chrono::nanoseconds(1'000'000'000LL / std::max(rate, 1));
        auto next = std::chrono::steady_clock::now();
        while (sending) {
            ::sendto(fd, report.data(), report.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                     sizeof to);
            next += period;
            std::this_thread::sleep_until(next);
        }
        ::close(fd);
    });

    // The event loop's rounds: the longest gap between two is the longest busy stretch.
    std::int64_t lastTick = nowNs();
    std::int64_t worstGap = 0;
    bool watching = false;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const std::int64_t now = nowNs();
        if (watching)
            worstGap = std::max(worstGap, now - lastTick);
        lastTick = now;
    });
    ticker.start();

    std::vector<double> filled, gaps, fills;
    std::size_t handledReports = 0; // over all counted rounds
    double handledSeconds = 0;
    double worstOfAll = 0;
    // Round 0 opens the picker by F2's handler (its window made and shown, the list fetched):
    // not counted; the rounds after it are "Actualiser".
    for (int round = 0; round <= rounds; ++round) {
        bool shown = false;
        std::int64_t shownAt = 0;
        const std::size_t reportsBefore = form.datagramsHandled();
        if (form.Picker())
            form.Picker()->OnListShown = {};
        worstGap = 0;
        lastTick = nowNs();
        watching = true;
        const std::int64_t start = nowNs();
        if (!form.Picker()) {
            form.OpenLocomotivePicker(); // the first F2 fetches
        } else {
            form.Picker()->Refresh(); // "Actualiser"
        }
        auto* view = form.Picker()->findChild<QTreeView*>(QStringLiteral("lvLocomotives"));
        auto* status = form.Picker()->findChild<QLabel*>(QStringLiteral("lbListStatus"));
        form.Picker()->OnListShown = [&] {
            // Filled and painted.
            view->viewport()->repaint();
            shownAt = nowNs();
            shown = true;
        };
        QElapsedTimer limit;
        limit.start();
        while (!shown && limit.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        watching = false;
        if (!shown || static_cast<int>(form.Session().Locomotives().size()) != count) {
            std::fprintf(stderr, "bench-picker: the list did not arrive (%s)\n",
                         status->text().toLocal8Bit().constData());
            return 2;
        }
        // The window's own part: the list installed in the picker and painted.
        {
            velloran::LocomotiveList copy = form.Session().Locomotives();
            const std::int64_t t0 = nowNs();
            form.Session().SetLocomotives(std::move(copy));
            view->viewport()->repaint();
            if (round > 0)
                fills.push_back(static_cast<double>(nowNs() - t0) / 1e6);
        }
        const double ms = static_cast<double>(shownAt - server.lastByteNs()) / 1e6;
        const double gapMs = static_cast<double>(worstGap) / 1e6;
        const double seconds = static_cast<double>(shownAt - start) / 1e9;
        std::fprintf(stderr, "round %d: %.2f ms to filled, longest busy %.2f ms, fetch %.0f ms\n",
                     round, ms, gapMs, seconds * 1000);
        if (round == 0)
            continue;
        filled.push_back(ms);
        gaps.push_back(gapMs);
        handledReports += form.datagramsHandled() - reportsBefore;
        handledSeconds += seconds;
        worstOfAll = std::max(worstOfAll, gapMs);
    }
    sending = false;
    sender.join();

    result("picker_text_kb", static_cast<double>(text.size()) / 1000.0, "%.0f");
    result("picker_stream_kb", static_cast<double>(stream.size()) / 1000.0, "%.0f");
    result("picker_filled_ms", median(filled));
    result("picker_filled_max_ms", *std::max_element(filled.begin(), filled.end()));
    result("picker_busy_ms", median(gaps));
    result("picker_busy_max_ms", worstOfAll);
    result("picker_reports_per_s",
           static_cast<double>(handledReports) / std::max(handledSeconds, 1e-9), "%.0f");
    result("picker_fill_ms", median(fills));
    return 0;
}
