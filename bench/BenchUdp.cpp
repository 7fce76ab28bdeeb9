// SPDX-License-Identifier: GPL-3.0-or-later
// Figures 1 and 2 of the benchmark table: how fast a receiver drains the central unit's frames,
// and the time from a function report to its echo, for the window and for the minimal program.
//
//   velloran-bench-udp BASELINE WINDOW [FRAMES [REPORTS [ROUNDS [ANSWERS]]]]
// BASELINE and WINDOW are velloran-bench-echo and velloran-bench-window. Four receivers are started
// side by side and measured in turn: the baseline receiving one datagram per system call
// ("baseline") and up to 256 ("baseline-batch"), the window ("window") and the window's link
// alone ("link"). Prints "RESULT <name>_<receiver> <value>" lines.
// With BENCH_PIN set, every receiver runs on CPU 1 and this driver on CPU 0, as when the central
// unit is another device (the names then start with "pin_"); otherwise the scheduler places them.
//
// Drain: FRAMES (200,000) 13-byte reports for other locomotives, sent in windows closed by a
// function report that changes a box of the selected locomotive, a window sent when the echo of
// the one before the last has come (see drain()). UDP drops what does not fit in the receiver's
// queue, so the rate is the frames the receiver actually handled (its own count, less every
// marker sent and every answer of the unit) divided by the time from the first send to the last
// echo. As a real unit does, every function command of the receiver is answered at once.
// Echo: REPORTS (2,000) function reports one after another, each toggling a box, each timed to its
// echo (a report or echo lost after 1 s counts as lost and is not timed), the echo answered at
// once by the unit; see echo().
// Answers: the unit with another controller on it (see Unit and answerRate()): ANSWERS (20,000)
// reports of changes of F1 to F16 of the selected locomotive in turn, 32 unanswered at a time,
// each function command of the receiver answered at once by the unit's response; ROUNDS rounds,
// the median. The receivers are new ones, the baselines keeping a record of their own commands
// ("--record") as the window does; the link alone takes no part.
#include "BenchSupport.h"

#include <iterator>
#include <memory>
#include <sched.h>

using namespace bench;

namespace {

constexpr std::uint16_t Selected = 0xC003; // DCC 3
constexpr int Outstanding = 32;            // reports not yet answered in the answer figure
bool pinned = false;                       // receivers on CPU 1, this driver on CPU 0
const char* prefix = "";                   // of the result names: "pin_" when pinned

struct Target {
    std::string name;
    Socket commands; // where the target's echoes arrive
    Socket reports;  // sends the central unit's frames
    std::unique_ptr<Child> child;
    std::uint16_t port = 0;
    bool boxes[32] = {};
    long long answers = 0; // the unit's answers to the target's commands, sent to it

    Target(std::string label, const std::vector<std::string>& argv, bool record = false)
        : name(std::move(label)) {
        std::vector<std::string> args = argv;
        args.push_back(std::to_string(commands.port()));
        if (name.rfind("baseline", 0) == 0)
            args.push_back(std::to_string(Selected));
        if (name == "baseline-batch")
            args.push_back("--batch");
        if (record)
            args.push_back("--record");
        if (name == "link")
            args.push_back("--link-only");
        if (pinned)
            args.insert(args.begin(), {"taskset", "-c", "1"});
        child = std::make_unique<Child>(args);
        const auto p = child->readValue("port", 10000);
        if (!p)
            die(name + " did not start");
        port = static_cast<std::uint16_t>(*p);
        // Discovery: frames from 127.0.0.1 until the target says it is ready.
        for (;;) {
            reports.send(frame(0x01, 5, 0, 1), port);
            if (const auto line = child->readLine(50)) {
                if (*line == "ready")
                    break;
                die(name + ": " + *line);
            }
        }
        commands.drain(200); // the selection's queries
    }
    long long count() {
        child->write("count");
        const auto c = child->readValue("count", 5000);
        if (!c)
            die(name + " did not answer");
        return *c;
    }
    // Sends a report that toggles box n; true when its echo came within timeoutMs, resending it
    // every resendMs. resends: copies sent.
    bool toggle(int n, int resendMs, int timeoutMs, int& copies) {
        const bool on = !boxes[n];
        const Frame report = frame(0x0D, 6, Selected, static_cast<std::uint8_t>(n), on ? 1 : 0);
        boxes[n] = on;
        const std::int64_t deadline = nowNs() + std::int64_t{timeoutMs} * 1000000;
        copies = 0;
        while (nowNs() < deadline) {
            reports.send(report, port);
            ++copies;
            const std::int64_t resendAt = nowNs() + std::int64_t{resendMs} * 1000000;
            std::uint8_t b[64];
            while (nowNs() < resendAt) {
                const auto size = commands.receive(
                    b, sizeof b, static_cast<int>((resendAt - nowNs()) / 1000000) + 1);
                if (size && *size == 13 && b[1] == 0x0C && b[7] * 256 + b[8] == Selected &&
                    b[9] == n && b[10] == (on ? 1 : 0)) {
                    // The unit answers the echo at once, as a real unit does.
                    reports.send(functionReport(Selected, static_cast<std::uint8_t>(n), on), port);
                    ++answers;
                    return true;
                }
            }
        }
        return false;
    }
};

struct Drain {
    double rate = 0;
    double handled = 0; // share of the frames sent
    double perCpu = 0;  // frames handled per second of the receiver's CPU time
};

// Sends the frames in windows of Window frames, each closed by a marker (a function report that
// toggles a box of the selected locomotive), with at most InFlight windows not yet answered by
// their marker's echo: so the receiver always has work queued, and its queue never holds more
// than about InFlight * Window datagrams. A marker whose echo is late is sent again.
Drain drain(Target& t, int frames) {
    constexpr int Window = 64, InFlight = 2;
    std::vector<Frame> load;
    load.reserve(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const auto uid = static_cast<std::uint16_t>(0xC004 + i % 100);
        switch (i % 3) {
        case 0:
            load.push_back(frame(0x09, 6, uid, 0x01, 0xF4));
            break;
        case 1:
            load.push_back(frame(0x0B, 5, uid, 1));
            break;
        default:
            load.push_back(frame(0x0D, 6, uid, static_cast<std::uint8_t>(i % 29), 1));
            break;
        }
    }
    struct Marker {
        Frame report;
        std::int64_t sentAt;
        bool answered;
    };
    std::vector<Marker> markers;
    std::size_t oldest = 0;
    int copies = 0, next = 0;
    t.commands.drain(20);
    const long long before = t.count();
    const long long answersBefore = t.answers;
    const double cpuBefore = cpuNs(t.child->pid());
    const std::int64_t start = nowNs();
    while (next < frames || oldest < markers.size()) {
        while (next < frames && markers.size() - oldest < InFlight) {
            const int n = std::min(Window, frames - next);
            t.reports.sendMany({load.begin() + next, load.begin() + next + n}, t.port);
            next += n;
            const int box = 10 + static_cast<int>(markers.size() % InFlight);
            t.boxes[box] = !t.boxes[box];
            markers.push_back(
                {frame(0x0D, 6, Selected, static_cast<std::uint8_t>(box), t.boxes[box] ? 1 : 0),
                 nowNs(), false});
            t.reports.send(markers.back().report, t.port);
            ++copies;
        }
        std::uint8_t b[64];
        if (const auto size = t.commands.receive(b, sizeof b, 1);
            size && *size == 13 && b[1] == 0x0C) {
            // The unit answers every command at once, as a real unit does.
            if (b[4] == 6) {
                t.reports.send(functionReport(b[7] * 256 + b[8], b[9], b[10] == 1), t.port);
                ++t.answers;
            }
            for (std::size_t m = oldest; m < markers.size(); ++m)
                if (!markers[m].answered && b[9] == markers[m].report[9] &&
                    b[10] == markers[m].report[10]) {
                    markers[m].answered = true;
                    break;
                }
        }
        while (oldest < markers.size() && markers[oldest].answered)
            ++oldest;
        if (oldest < markers.size() && nowNs() - markers[oldest].sentAt > 20000000) {
            if (nowNs() - start > 60000000000)
                die(t.name + ": the drain does not end");
            markers[oldest].sentAt = nowNs();
            t.reports.send(markers[oldest].report, t.port);
            ++copies;
        }
    }
    const std::int64_t end = nowNs();
    const double cpu = cpuNs(t.child->pid()) - cpuBefore;
    // The markers' copies and the unit's answers are not frames of the load.
    const long long handled = t.count() - before - copies - (t.answers - answersBefore);
    if (std::getenv("BENCH_VERBOSE"))
        std::fprintf(stderr, "drain %s: %.1f ms, %lld handled, %d markers sent\n", t.name.c_str(),
                     (end - start) / 1e6, handled, copies);
    return {static_cast<double>(handled) / (static_cast<double>(end - start) / 1e9),
            static_cast<double>(handled) / frames, static_cast<double>(handled) / (cpu / 1e9)};
}

// Each report goes out as soon as the echo of the one before has come (the window may still be
// painting the box that one changed). The targets take turns in blocks of Block reports, so that
// they share whatever else the machine does; each block starts with Warm reports not timed.
void echo(std::vector<std::unique_ptr<Target>>& targets, int reports) {
    constexpr int Block = 250, Warm = 20;
    std::vector<std::vector<double>> us(targets.size());
    std::vector<int> lost(targets.size());
    int copies = 0;
    for (int done = 0; done < reports; done += Block)
        for (std::size_t k = 0; k < targets.size(); ++k)
            for (int i = -Warm; i < std::min(Block, reports - done); ++i) {
                const std::int64_t start = nowNs();
                if (!targets[k]->toggle(5, 1000, 1000, copies))
                    ++lost[k];
                else if (i >= 0)
                    us[k].push_back(static_cast<double>(nowNs() - start) / 1e3);
            }
    for (std::size_t k = 0; k < targets.size(); ++k) {
        const char* name = targets[k]->name.c_str();
        std::printf("RESULT %secho_p50_us_%s %.1f\n", prefix, name, percentile(us[k], 0.50));
        std::printf("RESULT %secho_p99_us_%s %.1f\n", prefix, name, percentile(us[k], 0.99));
        std::printf("RESULT %secho_lost_%s %d\n", prefix, name, lost[k]);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s BASELINE WINDOW [FRAMES [REPORTS [ROUNDS [ANSWERS]]]]\n",
                     argv[0]);
        return 2;
    }
    const int frames = argc > 3 ? std::atoi(argv[3]) : 200000;
    const int reports = argc > 4 ? std::atoi(argv[4]) : 2000;
    const int rounds = argc > 5 ? std::atoi(argv[5]) : 3;
    const int answerReports = argc > 6 ? std::atoi(argv[6]) : 20000;
    std::signal(SIGPIPE, SIG_IGN);
    if (std::getenv("BENCH_PIN")) {
        pinned = true;
        prefix = "pin_";
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        CPU_SET(0, &cpus);
        sched_setaffinity(0, sizeof cpus, &cpus);
    }
    std::vector<std::unique_ptr<Target>> targets;
    targets.push_back(std::make_unique<Target>("baseline", std::vector<std::string>{argv[1]}));
    targets.push_back(
        std::make_unique<Target>("baseline-batch", std::vector<std::string>{argv[1]}));
    targets.push_back(std::make_unique<Target>("window", std::vector<std::string>{argv[2]}));
    targets.push_back(std::make_unique<Target>("link", std::vector<std::string>{argv[2]}));

    const std::size_t n = targets.size();
    echo(targets, reports);
    std::fflush(stdout);
    std::vector<std::vector<double>> rates(n), shares(n), perCpu(n);
    for (int r = 0; r < rounds; ++r)
        for (std::size_t i = 0; i < n; ++i) {
            const Drain d = drain(*targets[i], frames);
            rates[i].push_back(d.rate);
            shares[i].push_back(d.handled);
            perCpu[i].push_back(d.perCpu);
        }
    // Answers: the targets take turns, round by round. They are new ones, every function off
    // and no command of theirs still waiting (the echo and the drain answered none).
    Target baselineRecord("baseline", std::vector<std::string>{argv[1]}, true);
    Target batchRecord("baseline-batch", std::vector<std::string>{argv[1]}, true);
    Target window("window", std::vector<std::string>{argv[2]});
    Target* answering[] = {&baselineRecord, &batchRecord, &window};
    std::vector<Unit> units;
    for (Target* t : answering) {
        units.emplace_back(Selected);
        resync(t->reports, t->port, t->commands, units.back());
    }
    constexpr std::size_t m = std::size(answering);
    std::vector<std::vector<double>> answered(m);
    std::vector<long> unanswered(m);
    for (int r = 0; r < rounds; ++r)
        for (std::size_t i = 0; i < m; ++i) {
            Target& t = *answering[i];
            const Answers a =
                answerRate(t.reports, t.port, t.commands, units[i], answerReports, Outstanding);
            answered[i].push_back(a.rate);
            unanswered[i] += a.lost;
        }
    for (std::size_t i = 0; i < m; ++i) {
        std::printf("RESULT %sanswer_rps_%s %.0f\n", prefix, answering[i]->name.c_str(),
                    median(answered[i]));
        std::printf("RESULT %sanswer_lost_%s %ld\n", prefix, answering[i]->name.c_str(),
                    unanswered[i]);
    }
    for (std::size_t i = 0; i < n; ++i) {
        std::printf("RESULT %sdrain_fps_%s %.0f\n", prefix, targets[i]->name.c_str(),
                    median(rates[i]));
        std::printf("RESULT %sdrain_handled_%s %.3f\n", prefix, targets[i]->name.c_str(),
                    median(shares[i]));
        std::printf("RESULT %sdrain_cpu_fps_%s %.0f\n", prefix, targets[i]->name.c_str(),
                    median(perCpu[i]));
    }
    return 0;
}
