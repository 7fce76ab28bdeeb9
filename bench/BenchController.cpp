// SPDX-License-Identifier: GPL-3.0-or-later
// Game controllers, in this process on the offscreen platform: the real TMainForm and the
// controllers' bridge as the program has them, one of SDL's virtual controllers, and a loopback
// socket as the central unit.
//
//   velloran-bench-controller IDLE_SECONDS PRESSES
//
// Prints RESULT lines: SDL's start (ms), the cost of one poll with a controller attached (us of
// CPU), this process's idle CPU with no controller and with one attached and untouched (% of a
// core), and the latency from pressing Back on the controller (from another thread, at random
// moments) to its stop frame arriving on the unit's socket (p50, p99 in ms).
#include "BenchSupport.h"
#include "PadBridge.h"
#include "UMainForm.h"
#include "VirtualPadDesc.h"

#include <QApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <SDL.h>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <sys/resource.h>
#include <thread>

namespace {
void result(const char* name, double value, const char* format = "%.3f") {
    std::printf(("RESULT %s " + std::string(format) + "\n").c_str(), name, value);
    std::fflush(stdout);
}

double processCpuNs() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return (double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e9 +
            double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e3);
}

// The process's CPU over `seconds` of its event loop, in % of a core.
double idlePercent(int seconds) {
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    const double cpu0 = processCpuNs();
    const std::int64_t t0 = bench::nowNs();
    loop.exec();
    return 100.0 * (processCpuNs() - cpu0) / double(bench::nowNs() - t0);
}

SDL_Joystick* attachVirtual() {
    SDL_VirtualJoystickDesc desc = velloran::test::standardPadDesc("Velloran bench controller");
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    SDL_Joystick* joystick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (!joystick)
        bench::die(std::string("virtual controller: ") + SDL_GetError());
    return joystick;
}
} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: velloran-bench-controller IDLE_SECONDS PRESSES\n");
        return 2;
    }
    const int idleSeconds = std::atoi(argv[1]);
    const int presses = std::atoi(argv[2]);
    QApplication app(argc, argv);
    bench::Socket unit;
    velloran::TMainForm form(velloran::LinkConfig{bench::Loopback, 0, unit.port()});
    form.show();
    if (!QTest::qWaitForWindowActive(&form))
        bench::die("the window is not active");
    // The unit's address known, as after its first frame.
    form.Model().SetUnit(QStringLiteral("127.0.0.1"));
    form.Model().SetUnitKnown(true);
    form.EnableCommandControls(true);

    velloran::PadBridge bridge(form, {}, true);
    if (!bridge.started())
        bench::die("SDL did not start");
    result("pad_init_ms", double(bridge.initMicroseconds()) / 1000.0);
    result("pad_idle_cpu_pct_none", idlePercent(idleSeconds));

    SDL_Joystick* joystick = attachVirtual();
    if (!QTest::qWaitFor([&] { return bridge.controllers() == 1; }, 5000))
        bench::die("the bridge did not open the controller");
    result("pad_idle_cpu_pct_one", idlePercent(idleSeconds));

    {
        constexpr int Polls = 2000;
        const double cpu0 = processCpuNs();
        for (int i = 0; i < Polls; ++i)
            bridge.pollNow();
        result("pad_poll_us", (processCpuNs() - cpu0) / 1e3 / Polls, "%.2f");
    }

    // Latency: the unit's socket on a thread of its own notes when each stop frame arrives.
    std::mutex mutex;
    std::condition_variable arrived;
    std::int64_t arrivedNs = 0;
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        pollfd p{unit.fd(), POLLIN, 0};
        std::uint8_t buffer[64];
        while (!done) {
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = ::recv(unit.fd(), buffer, sizeof buffer, 0);
            const std::int64_t t = bench::nowNs();
            if (n == 13 && buffer[1] == 0x00 && buffer[9] == 0x00) {
                const std::lock_guard lock(mutex);
                arrivedNs = t;
                arrived.notify_one();
            }
        }
    });
    std::vector<double> ms;
    int lost = 0;
    std::thread presser([&] {
        std::mt19937 random(15731);
        std::uniform_int_distribution<int> pause(20, 60);
        for (int i = 0; i < presses; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
            std::unique_lock lock(mutex);
            arrivedNs = 0;
            const std::int64_t t0 = bench::nowNs();
            SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_BACK, SDL_PRESSED);
            if (arrived.wait_for(lock, std::chrono::seconds(1), [&] { return arrivedNs != 0; }))
                ms.push_back(double(arrivedNs - t0) / 1e6);
            else
                ++lost;
            lock.unlock();
            SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_BACK, SDL_RELEASED);
            // Two polls at least see the release before the next press.
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    presser.join();
    done = true;
    receiver.join();
    result("pad_latency_p50_ms", bench::percentile(ms, 0.5), "%.2f");
    result("pad_latency_p99_ms", bench::percentile(ms, 0.99), "%.2f");
    result("pad_latency_lost", lost, "%.0f");
    SDL_JoystickClose(joystick);
    return 0;
}
