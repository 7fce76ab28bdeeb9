// SPDX-License-Identifier: GPL-3.0-or-later
// Figures 3 to 5 of the benchmark table, with real programs in a real X server (DISPLAY):
//
//   velloran-bench-gui startup RUNS LABEL TITLE PROGRAM [LABEL TITLE PROGRAM...]
//       time from exec to the map of the top-level window named TITLE (seen as a MapNotify on
//       the root window, the same for every program), and the peak memory (VmHWM) one second
//       later; medians of RUNS runs, the programs taking turns.
//   velloran-bench-gui idle LABEL SECONDS TITLE PROGRAM [ARGS...]
//       CPU time the program uses over SECONDS with nothing arriving (after 2 s to settle).
//   velloran-bench-gui keys LABEL PRESSES RATE PROGRAM
//       the real program (it listens on 0.0.0.0:15730 and sends to 127.0.0.1:15731, where this
//       listens): found by a frame from 127.0.0.1, MM2 locomotive 3 selected by keys (keypad 3,
//       Enter), then RATE frames a second of mixed reports arrive while PRESSES presses of keypad
//       "+" (X key code 86, sent through xdotool) are each timed to its speed frame.
//   velloran-bench-gui answers REPORTS ROUNDS BARE [--also LABEL LOOP]... PROGRAM
//       the real program (as for keys, DCC 3 selected by keys) and the bare loop BARE
//       (velloran-bench-echo, with its record of its commands) against the unit with another
//       controller on it: the answered rate with 32 unanswered and the round trip one at a time
//       (see answers()); the labels are window and baseline (behind BENCH_LABEL_PREFIX). Each
//       --also adds a loop of the same command line and output as BARE (velloran-bench-qtloop),
//       measured in the same turns, under its LABEL. BARE and LOOP may be scripts that run them
//       under Wine, PROGRAM Wine and the Windows program.
// Prints "RESULT <name>_<LABEL> <value>" lines.
#include "BenchSupport.h"
#include "UnitProtocol.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <atomic>
#include <fstream>
#include <random>
#include <thread>

using namespace bench;

namespace {

using velloran::CommandPort;
using velloran::ReportPort;
constexpr std::uint16_t Loco = 3; // MM2 3

std::string label;

void result(const std::string& name, double value, const char* format = "%.1f") {
    std::printf(("RESULT %s_%s " + std::string(format) + "\n").c_str(), name.c_str(), label.c_str(),
                value);
    std::fflush(stdout);
}

// Waits until nobody holds port on address (another run of the program, a test).
void waitPortFree(std::uint32_t address, std::uint16_t port) {
    for (int i = 0; i < 600; ++i) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_in sa = endpoint(address, port);
        const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
        ::close(fd);
        if (free)
            return;
        if (i == 0)
            std::fprintf(stderr, "bench: waiting for UDP port %u to be free\n", port);
        ::usleep(100000);
    }
    errno = EADDRINUSE;
    die("UDP port " + std::to_string(port) + " stays taken");
}

// Watches the root window for maps of top-level windows.
class MapWatch {
public:
    MapWatch() {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            die("cannot open the X display");
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
        XSync(m_display, False);
    }
    ~MapWatch() { XCloseDisplay(m_display); }
    MapWatch(const MapWatch&) = delete;
    MapWatch& operator=(const MapWatch&) = delete;

    // The window named title mapped within timeoutMs, or 0: also when the child ends first or
    // maps a window named failure.
    Window waitMapped(const std::string& title, int timeoutMs, Child& child,
                      const std::string& failure) {
        const std::int64_t deadline = nowNs() + std::int64_t{timeoutMs} * 1000000;
        while (nowNs() < deadline && !child.exited()) {
            if (!XPending(m_display)) {
                pollfd p{ConnectionNumber(m_display), POLLIN, 0};
                ::poll(&p, 1, 10);
                continue;
            }
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type != MapNotify)
                continue;
            char* name = nullptr;
            if (XFetchName(m_display, event.xmap.window, &name) && name) {
                const bool match = title == name;
                const bool failed = failure == name;
                XFree(name);
                if (match)
                    return event.xmap.window;
                if (failed)
                    return 0;
            }
        }
        return 0;
    }
    void focus(Window window) {
        XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
        XSync(m_display, False);
    }

private:
    Display* m_display = nullptr;
};

std::vector<std::string> programArgs(int argc, char** argv, int first) {
    std::vector<std::string> args;
    for (int i = first; i < argc; ++i)
        args.emplace_back(argv[i]);
    return args;
}

long statusKb(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

// The program itself, or run by Wine.
bool needsReportPort(const std::vector<std::string>& args) {
    return std::any_of(args.begin(), args.end(), [](const std::string& arg) {
        return arg.find("velloran-loc") != std::string::npos;
    });
}

// A started program whose window is mapped.
struct Launch {
    std::unique_ptr<Child> child;
    Window window = 0;
    double ms = 0; // from exec to the map
};

// Starts the program and waits for its window. The real program fails to start while another
// process took its port in the meantime: it is tried again once the port is free.
Launch launch(MapWatch& watch, const std::string& title, const std::vector<std::string>& args) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (needsReportPort(args))
            waitPortFree(0, ReportPort);
        Launch l;
        const std::int64_t t0 = nowNs();
        l.child = std::make_unique<Child>(args);
        l.window = watch.waitMapped(title, 20000, *l.child, "Erreur d'application");
        l.ms = static_cast<double>(nowNs() - t0) / 1e6;
        if (l.window)
            return l;
        std::fprintf(stderr, "bench: \"%s\" did not come up, once more\n", title.c_str());
    }
    die("the window \"" + title + "\" was not mapped");
}

// Each entry is LABEL, TITLE, PROGRAM; the programs take turns, run by run, so that they share
// whatever else the machine does meanwhile.
int startup(int runs, const std::vector<std::string>& specs) {
    const std::size_t count = specs.size() / 3;
    std::vector<std::vector<double>> ms(count), kb(count);
    for (int r = 0; r < runs; ++r)
        for (std::size_t k = 0; k < count; ++k) {
            MapWatch watch;
            const Launch l = launch(watch, specs[3 * k + 1], {specs[3 * k + 2]});
            ms[k].push_back(l.ms);
            ::usleep(1000000);
            kb[k].push_back(static_cast<double>(statusKb(l.child->pid(), "VmHWM")));
        }
    for (std::size_t k = 0; k < count; ++k) {
        label = specs[3 * k];
        result("startup_ms", median(ms[k]));
        result("rss_mb", median(kb[k]) / 1024.0, "%.2f");
    }
    return 0;
}

int idle(int seconds, const std::string& title, const std::vector<std::string>& args) {
    MapWatch watch;
    const Launch l = launch(watch, title, args);
    const auto& child = l.child;
    ::usleep(2000000);
    const double before = cpuNs(child->pid());
    const std::int64_t t0 = nowNs();
    ::sleep(static_cast<unsigned>(seconds));
    const double used = cpuNs(child->pid()) - before;
    const double wall = static_cast<double>(nowNs() - t0);
    result("idle_cpu_ms", used / 1e6, "%.2f");
    result("idle_cpu_pct", 100.0 * used / wall, "%.3f");
    return 0;
}

// The xdotool process that types: one command a line on its standard input.
class Typist {
public:
    Typist() : m_child(std::vector<std::string>{"xdotool", "-"}) {}
    void key(int code) { m_child.write("key --delay 0 " + std::to_string(code)); }

private:
    Child m_child;
};

bool isSpeedSet(const std::uint8_t* b, std::size_t n) {
    return n == 13 && b[1] == 0x08 && b[4] == 6 && b[7] * 256 + b[8] == Loco;
}

int keys(int presses, int rate, const std::vector<std::string>& args) {
    waitPortFree(Loopback, CommandPort);
    Socket unit(Loopback, CommandPort); // the program's commands arrive here
    Socket peer;                        // the central unit's frames leave from here
    MapWatch watch;
    const Launch l = launch(watch, "Velloran Commande Loc", args);
    watch.focus(l.window);
    Typist typist;

    // Discovery, then the locomotive by keys: keypad 3 (X key code 89), Enter (36). Accepting it
    // sends the speed query among its queries.
    bool selected = false;
    for (int attempt = 0; attempt < 10 && !selected; ++attempt) {
        peer.send(frame(0x01, 5, 0, 1), ReportPort); // "Go": the unit is there
        ::usleep(200000);
        typist.key(89);
        ::usleep(100000);
        typist.key(36);
        std::uint8_t b[64];
        const std::int64_t deadline = nowNs() + 1000000000;
        while (!selected && nowNs() < deadline)
            if (const auto n = unit.receive(b, sizeof b, 50))
                selected = *n == 13 && b[1] == 0x08 && b[4] == 4 && b[7] * 256 + b[8] == Loco;
    }
    if (!selected)
        die("the locomotive could not be selected");
    unit.drain(300);

    // The load: RATE frames a second, in steps of 1 ms. One in 20 is a speed report for the
    // locomotive (so its track bar never reaches the end where "+" sends nothing), one in 20 a
    // function report for it (toggling F1..F4: the window answers), one in 20 a direction
    // report for it, the rest reports for other locomotives.
    std::atomic<bool> loading{rate > 0};
    std::thread load([&] {
        std::uint64_t i = 0;
        auto next = std::chrono::steady_clock::now();
        while (loading) {
            next += std::chrono::microseconds(1000);
            const std::uint64_t due = i + static_cast<std::uint64_t>(rate) / 1000;
            for (; i < due; ++i) {
                Frame f;
                switch (i % 20) {
                case 0:
                    f = frame(0x09, 6, Loco, 0x01, 0xF4);
                    break; // speed 500
                case 5:    // F1, F2, F3, F4 on, then off, ...
                    f = frame(0x0D, 6, Loco, static_cast<std::uint8_t>(1 + i / 20 % 4),
                              i / 80 % 2 ? 1 : 0);
                    break;
                case 10:
                    f = frame(0x0B, 5, Loco, 1);
                    break;
                default:
                    f = frame(0x0D, 6, static_cast<std::uint16_t>(4 + i % 200), 3, 1);
                    break;
                }
                peer.send(f, ReportPort);
            }
            std::this_thread::sleep_until(next);
        }
    });
    if (rate > 0)
        ::usleep(500000);

    std::vector<double> ms;
    int lost = 0;
    long echoes = 0; // function commands: the load's reports went through the report handler
    std::mt19937 random(42);
    std::uint8_t b[64];
    auto take = [&](int timeoutMs) {
        const auto n = unit.receive(b, sizeof b, timeoutMs);
        if (n && *n == 13 && b[1] == 0x0C)
            ++echoes;
        return n && isSpeedSet(b, *n);
    };
    for (int k = 0; k < presses; ++k) {
        // The locomotive's speed is reported (500) before each press, with or without load: so
        // the thumb never reaches the end where "+" sends nothing.
        peer.send(frame(0x09, 6, Loco, 0x01, 0xF4), ReportPort);
        const std::int64_t pause = nowNs() + 20000000 + random() % 10000000;
        while (nowNs() < pause)
            take(1);
        const std::int64_t t0 = nowNs();
        typist.key(86);
        bool got = false;
        while (!got && nowNs() - t0 < 1000000000)
            got = take(100);
        if (got)
            ms.push_back(static_cast<double>(nowNs() - t0) / 1e6);
        else
            ++lost;
    }
    loading = false;
    load.join();
    if (std::getenv("BENCH_VERBOSE")) {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = sorted.size() > 12 ? sorted.size() - 12 : 0; i < sorted.size(); ++i)
            std::fprintf(stderr, "%.2f ", sorted[i]);
        std::fprintf(stderr, "\n");
    }
    result("key_p50_ms", percentile(ms, 0.50), "%.2f");
    result("key_p99_ms", percentile(ms, 0.99), "%.2f");
    result("key_lost", lost, "%.0f");
    result("key_echoes", static_cast<double>(echoes), "%.0f");
    return 0;
}

// The answer path of the real program against the bare loop (and any other loop), in one run:
// each mirrors the changes another controller makes to F1..F16 of DCC 3, in turn, and the unit
// answers each of their function commands at once (see Unit). Answers: ROUNDS rounds of REPORTS
// changes, 32 unanswered at a time, the targets taking turns; round trip: 2,000 changes one at a
// time, in turns of 250 (each after 20 not timed). loops: label and command of each loop.
int answers(int reports, int rounds, const std::vector<std::pair<std::string, std::string>>& loops,
            const std::vector<std::string>& args) {
    constexpr std::uint16_t Dcc3 = 0xC003;
    struct Target {
        std::string name;
        Socket commands; // the target's answers arrive here
        Socket peer;     // the central unit's frames leave from here
        std::uint16_t port = 0;
        Unit unit{Dcc3}; // the unit as this target has been told it
        std::vector<double> rates, trips;
        long lost = 0, tripsLost = 0;
        explicit Target(std::string targetName, std::uint16_t commandPort = 0)
            : name(std::move(targetName)), commands(Loopback, commandPort) {}
    };
    waitPortFree(Loopback, CommandPort);
    Target window("window", CommandPort);
    window.port = ReportPort;
    MapWatch watch;
    const Launch l = launch(watch, "Velloran Commande Loc", args);
    watch.focus(l.window);
    std::fprintf(stderr, "bench: the program runs as process %d\n",
                 static_cast<int>(l.child->pid()));
    Typist typist;
    // Discovery, then DCC 3 by keys: F6 (X key code 72) picks DCC and enters the address field,
    // "3" of the digit row (12), Enter (36). Accepting it sends the speed query.
    bool selected = false;
    for (int attempt = 0; attempt < 10 && !selected; ++attempt) {
        window.peer.send(frame(0x01, 5, 0, 1), ReportPort);
        ::usleep(200000);
        for (const int key : {72, 12, 36}) {
            typist.key(key);
            ::usleep(100000);
        }
        std::uint8_t b[64];
        const std::int64_t deadline = nowNs() + 1000000000;
        while (!selected && nowNs() < deadline)
            if (const auto n = window.commands.receive(b, sizeof b, 50))
                selected = *n == 13 && b[1] == 0x08 && b[4] == 4 && b[7] * 256 + b[8] == Dcc3;
    }
    if (!selected)
        die("DCC 3 could not be selected");
    // The selection's queries, answered: every function off.
    answerUntilQuiet(window.peer, window.port, window.commands, window.unit, 300);

    // The loops, each started and sent frames until it is ready.
    std::vector<std::unique_ptr<Target>> bareTargets;
    std::vector<std::unique_ptr<Child>> echoes;
    for (const auto& [loopLabel, command] : loops) {
        auto& t = *bareTargets.emplace_back(std::make_unique<Target>(loopLabel));
        auto& echo = *echoes.emplace_back(std::make_unique<Child>(std::vector<std::string>{
            command, std::to_string(t.commands.port()), std::to_string(Dcc3), "--record"}));
        const auto p = echo.readValue("port", 30000);
        if (!p)
            die("the loop " + loopLabel + " did not start");
        t.port = static_cast<std::uint16_t>(*p);
        do
            t.peer.send(frame(0x01, 5, 0, 1), t.port);
        while (echo.readLine(50) != "ready");
    }
    // A loop's window may have taken the focus: the program's window has it again.
    watch.focus(l.window);

    std::vector<Target*> targets;
    for (const auto& t : bareTargets)
        targets.push_back(t.get());
    targets.push_back(&window);
    for (int r = 0; r < rounds; ++r)
        for (Target* t : targets) {
            const Answers a = answerRate(t->peer, t->port, t->commands, t->unit, reports, 32);
            t->rates.push_back(a.rate);
            t->lost += a.lost;
        }
    for (int done = 0; done < 2000; done += 250)
        for (Target* t : targets)
            for (int i = -20; i < 250; ++i) {
                const double us = roundTrip(t->peer, t->port, t->commands, t->unit);
                if (us < 0)
                    ++t->tripsLost;
                else if (i >= 0)
                    t->trips.push_back(us);
            }
    // BENCH_LABEL_PREFIX tells one pair of programs from another (under Wine: "wine-").
    const char* labelPrefix = std::getenv("BENCH_LABEL_PREFIX");
    for (Target* t : targets) {
        label = (labelPrefix ? labelPrefix : "") + t->name;
        result("x_answer_rps", median(t->rates), "%.0f");
        result("x_answer_lost", static_cast<double>(t->lost), "%.0f");
        result("x_rtt_p50_us", percentile(t->trips, 0.50));
        result("x_rtt_p99_us", percentile(t->trips, 0.99));
        result("x_rtt_lost", static_cast<double>(t->tripsLost), "%.0f");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string usage = "usage: velloran-bench-gui startup|idle|keys|answers ...";
    if (argc < 5) {
        std::fprintf(stderr, "%s\n", usage.c_str());
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    const std::string what = argv[1];
    label = argv[2];
    if (what == "startup" && argc >= 6 && (argc - 3) % 3 == 0)
        return startup(std::atoi(argv[2]), programArgs(argc, argv, 3));
    if (what == "idle" && argc >= 6)
        return idle(std::atoi(argv[3]), argv[4], programArgs(argc, argv, 5));
    if (what == "keys" && argc >= 6)
        return keys(std::atoi(argv[3]), std::atoi(argv[4]), programArgs(argc, argv, 5));
    if (what == "answers" && argc >= 6) {
        std::vector<std::pair<std::string, std::string>> loops{{"baseline", argv[4]}};
        int first = 5;
        while (first + 3 < argc && std::string(argv[first]) == "--also") {
            loops.emplace_back(argv[first + 1], argv[first + 2]);
            first += 3;
        }
        return answers(std::atoi(argv[2]), std::atoi(argv[3]), loops,
                       programArgs(argc, argv, first));
    }
    std::fprintf(stderr, "%s\n", usage.c_str());
    return 2;
}
