// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers shared by the benchmark drivers: a monotonic clock, percentiles, loopback UDP
// sockets, and child processes whose standard input and output are pipes.
#pragma once

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench {

inline constexpr std::uint32_t Loopback = 0x7F000001;

using Frame = std::array<std::uint8_t, 13>;

inline std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

[[noreturn]] inline void die(const std::string& what) {
    std::fprintf(stderr, "bench: %s (%s)\n", what.c_str(), std::strerror(errno));
    std::exit(2);
}

// The value below which the fraction q of the sorted samples lie (nearest rank).
inline double percentile(std::vector<double> samples, double q) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const auto rank = static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(rank, samples.size() - 1)];
}

inline double median(std::vector<double> samples) {
    return percentile(std::move(samples), 0.5);
}

// CPU time of every thread of pid so far, in ns (the first field of each thread's schedstat).
inline double cpuNs(pid_t pid) {
    double total = 0;
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "schedstat");
        double ns = 0;
        if (in >> ns)
            total += ns;
    }
    return total;
}

// A frame of the central unit's protocol: byte 1 = code, DLC, UID low half, D4, D5.
inline Frame frame(std::uint8_t code, std::uint8_t dlc, std::uint16_t uid, std::uint8_t d4 = 0,
                   std::uint8_t d5 = 0) {
    return {0x00,
            code,
            0x03,
            0x00,
            dlc,
            0,
            0,
            static_cast<std::uint8_t>(uid >> 8),
            static_cast<std::uint8_t>(uid),
            d4,
            d5,
            0,
            0};
}

inline sockaddr_in endpoint(std::uint32_t address, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(port);
    return sa;
}

// A UDP socket bound to address:port (port 0: the system chooses).
class Socket {
public:
    explicit Socket(std::uint32_t address = Loopback, std::uint16_t port = 0) {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            die("socket");
        const sockaddr_in sa = endpoint(address, port);
        if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0)
            die("bind port " + std::to_string(port));
    }
    ~Socket() { ::close(m_fd); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int fd() const { return m_fd; }
    std::uint16_t port() const {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len);
        return ntohs(sa.sin_port);
    }
    void send(const Frame& f, std::uint16_t port) const {
        const sockaddr_in sa = endpoint(Loopback, port);
        ::sendto(m_fd, f.data(), f.size(), 0, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    }
    // Sends the frames as fast as the system takes them, 64 to a system call.
    void sendMany(const std::vector<Frame>& frames, std::uint16_t port) const {
        sockaddr_in sa = endpoint(Loopback, port);
        constexpr std::size_t Batch = 64;
        mmsghdr msgs[Batch];
        iovec iovs[Batch];
        for (std::size_t done = 0; done < frames.size();) {
            const std::size_t n = std::min(Batch, frames.size() - done);
            for (std::size_t i = 0; i < n; ++i) {
                iovs[i] = {const_cast<std::uint8_t*>(frames[done + i].data()), 13};
                msgs[i] = {};
                msgs[i].msg_hdr.msg_name = &sa;
                msgs[i].msg_hdr.msg_namelen = sizeof sa;
                msgs[i].msg_hdr.msg_iov = &iovs[i];
                msgs[i].msg_hdr.msg_iovlen = 1;
            }
            const int sent = ::sendmmsg(m_fd, msgs, static_cast<unsigned>(n), 0);
            if (sent <= 0)
                die("sendmmsg");
            done += static_cast<std::size_t>(sent);
        }
    }
    // Waits up to timeoutMs for a datagram; returns its size (or nullopt).
    std::optional<std::size_t> receive(std::uint8_t* buffer, std::size_t size,
                                       int timeoutMs) const {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return std::nullopt;
        const ssize_t n = ::recv(m_fd, buffer, size, MSG_DONTWAIT);
        if (n < 0)
            return std::nullopt;
        return static_cast<std::size_t>(n);
    }
    // Reads and drops datagrams until none has come for quietMs.
    void drain(int quietMs) const {
        std::uint8_t buffer[8192];
        while (receive(buffer, sizeof buffer, quietMs)) {
        }
    }

private:
    int m_fd = -1;
};

// A function report (the unit's response) for function n of uid, on or off.
inline Frame functionReport(std::uint16_t uid, std::uint8_t n, bool on) {
    return frame(0x0D, 6, uid, n, on ? 1 : 0);
}

// The central unit in the answer figures, with another controller on it that changes F1 to F16
// of the selected locomotive in turn (F1 on, F2 on, ..., F16 on, F1 off, ..., F16 off, F1 on,
// ...), each change a report. Like a real unit it answers each function command of the target at
// once with its response (the same function and value) and each function query with the
// function's state.
struct Unit {
    static constexpr std::uint8_t First = 1, Last = 16; // the functions the other controller uses
    std::uint16_t uid = 0;
    bool state[32] = {}; // each function as the unit last reported it (a change or an answer)
    bool other[32] = {}; // as the other controller last set it
    int turn = 0;        // the next change is for F1 + turn % 16

    explicit Unit(std::uint16_t locomotive) : uid(locomotive) {}

    struct Change {
        std::uint8_t n;
        bool on;
    };
    // The other controller's next change.
    Change next() {
        const auto n = static_cast<std::uint8_t>(First + turn++ % (Last - First + 1));
        other[n] = !other[n];
        state[n] = other[n];
        return {n, other[n]};
    }
    // Takes a datagram of the target: the response to it, when it is a function command or
    // query for the locomotive, goes into out; a command's function and value into command.
    bool take(const std::uint8_t* b, std::size_t size, std::vector<Frame>& out,
              std::optional<Change>& command) {
        command.reset();
        if (size != 13 || b[1] != 0x0C || b[7] * 256 + b[8] != uid || b[9] >= 32)
            return false;
        if (b[4] == 6) {
            state[b[9]] = b[10] == 1;
            command = Change{b[9], state[b[9]]};
        } else if (b[4] != 5) {
            return false;
        }
        out.push_back(functionReport(uid, b[9], state[b[9]]));
        return true;
    }
};

// Answers the target's function commands and queries as the unit does until none has come for
// quietMs (at most maxMs); returns how many came.
inline int answerUntilQuiet(const Socket& reports, std::uint16_t port, const Socket& commands,
                            Unit& unit, int quietMs, int maxMs = 3000) {
    const std::int64_t end = nowNs() + std::int64_t{maxMs} * 1000000;
    int came = 0;
    std::uint8_t b[64];
    std::vector<Frame> out;
    std::optional<Unit::Change> command;
    while (nowNs() < end) {
        const auto size = commands.receive(b, sizeof b, quietMs);
        if (!size)
            break;
        out.clear();
        if (unit.take(b, *size, out, command)) {
            ++came;
            reports.sendMany(out, port);
        }
    }
    return came;
}

// After a report or answer was lost the target's functions may differ from the unit's: the unit
// reports F1 to F16 as it has them and answers what the target sends then, until a round of
// these reports brings no command (every function is then as the unit has it, and the other
// controller's next change of each is a change).
inline void resync(const Socket& reports, std::uint16_t port, const Socket& commands, Unit& unit) {
    for (int pass = 0; pass < 10; ++pass) {
        std::vector<Frame> all;
        for (std::uint8_t n = Unit::First; n <= Unit::Last; ++n)
            all.push_back(functionReport(unit.uid, n, unit.state[n]));
        reports.sendMany(all, port);
        const bool quiet = answerUntilQuiet(reports, port, commands, unit, 100) == 0;
        for (std::uint8_t n = Unit::First; n <= Unit::Last; ++n)
            unit.other[n] = unit.state[n];
        if (quiet)
            return;
    }
}

struct Answers {
    double rate = 0; // answered reports per second
    long lost = 0;   // reports left unanswered
};

// The answer path under load: count of the other controller's changes, sent to port, with
// outstanding of them unanswered at a time. A change is answered when the target's function
// command of that function and value arrives at commands (the oldest such change, if two
// wait); the unit answers every command at once, and each answered change releases the next
// one, sent right after that answer. Rate = answered changes / time from the first change to
// the last answer; after 500 ms without an answer the rest are lost (and the unit resyncs).
inline Answers answerRate(const Socket& reports, std::uint16_t port, const Socket& commands,
                          Unit& unit, int count, int outstanding) {
    constexpr unsigned Batch = 64;
    std::uint8_t buffers[Batch][64];
    iovec iovs[Batch];
    mmsghdr messages[Batch];
    for (unsigned i = 0; i < Batch; ++i) {
        iovs[i] = {buffers[i], sizeof buffers[i]};
        messages[i] = {};
        messages[i].msg_hdr.msg_iov = &iovs[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    std::vector<Unit::Change> waiting; // changes not yet answered, oldest first
    std::vector<Frame> out;
    int sent = 0, answered = 0, unmatched = 0;
    auto release = [&] {
        const Unit::Change c = unit.next();
        waiting.push_back(c);
        out.push_back(functionReport(unit.uid, c.n, c.on));
        ++sent;
    };
    answerUntilQuiet(reports, port, commands, unit, 20);
    const std::int64_t start = nowNs();
    std::int64_t last = start;
    for (int i = 0; i < std::min(outstanding, count); ++i)
        release();
    reports.sendMany(out, port);
    std::optional<Unit::Change> command;
    while (answered < sent) {
        pollfd p{commands.fd(), POLLIN, 0};
        if (::poll(&p, 1, 500) <= 0)
            break;
        const int got = ::recvmmsg(commands.fd(), messages, Batch, MSG_DONTWAIT, nullptr);
        out.clear();
        const int before = answered;
        for (int i = 0; i < got; ++i) {
            if (!unit.take(buffers[i], messages[i].msg_len, out, command) || !command)
                continue;
            const auto match =
                std::find_if(waiting.begin(), waiting.end(), [&](const Unit::Change& c) {
                    return c.n == command->n && c.on == command->on;
                });
            if (match == waiting.end()) {
                ++unmatched;
                continue;
            }
            waiting.erase(match);
            ++answered;
            if (sent < count)
                release();
        }
        if (!out.empty())
            reports.sendMany(out, port);
        if (answered > before)
            last = nowNs();
    }
    if (std::getenv("BENCH_VERBOSE"))
        std::fprintf(stderr, "answers: %d of %d, %d commands that answer no change\n", answered,
                     count, unmatched);
    Answers a;
    a.lost = count - answered;
    if (a.lost > 0)
        resync(reports, port, commands, unit);
    a.rate = last > start ? answered / (static_cast<double>(last - start) / 1e9) : 0;
    return a;
}

// One change at a time: the time from the other controller's next change to the target's
// function command for it, in us, or a negative value when none came within a second (the unit
// resyncs then). The unit's answer to that command is sent at once, as to every other command.
inline double roundTrip(const Socket& reports, std::uint16_t port, const Socket& commands,
                        Unit& unit) {
    const Unit::Change change = unit.next();
    const std::int64_t start = nowNs();
    reports.send(functionReport(unit.uid, change.n, change.on), port);
    std::uint8_t b[64];
    std::vector<Frame> out;
    std::optional<Unit::Change> command;
    while (nowNs() - start < 1000000000) {
        const auto size = commands.receive(b, sizeof b, 100);
        if (!size)
            continue;
        const std::int64_t end = nowNs();
        out.clear();
        if (!unit.take(b, *size, out, command))
            continue;
        reports.sendMany(out, port);
        if (command && command->n == change.n && command->on == change.on)
            return static_cast<double>(end - start) / 1e3;
    }
    resync(reports, port, commands, unit);
    return -1;
}

// A child process with its standard input and output on pipes (standard error is inherited).
class Child {
public:
    explicit Child(const std::vector<std::string>& argv) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            die("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0)
            die("spawn " + argv[0]);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~Child() { end(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return m_pid; }
    // True once the child has ended by itself (it is reaped then).
    bool exited() {
        if (m_pid <= 0)
            return true;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) != m_pid)
            return false;
        m_pid = -1;
        return true;
    }
    void write(const std::string& line) const {
        const std::string text = line + "\n";
        [[maybe_unused]] const auto n = ::write(m_in, text.data(), text.size());
    }
    // The next line of the child's output, or nullopt after timeoutMs.
    std::optional<std::string> readLine(int timeoutMs) {
        const std::int64_t deadline = nowNs() + std::int64_t{timeoutMs} * 1000000;
        for (;;) {
            if (const auto nl = m_buffer.find('\n'); nl != std::string::npos) {
                std::string line = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                return line;
            }
            const std::int64_t left = (deadline - nowNs()) / 1000000;
            if (left <= 0)
                return std::nullopt;
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0)
                continue;
            char chunk[512];
            const ssize_t n = ::read(m_out, chunk, sizeof chunk);
            if (n <= 0)
                return std::nullopt;
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // The value of the next line that starts with "key ".
    std::optional<long long> readValue(const std::string& key, int timeoutMs) {
        while (const auto line = readLine(timeoutMs))
            if (line->rfind(key + " ", 0) == 0)
                return std::atoll(line->c_str() + key.size() + 1);
        return std::nullopt;
    }
    // Ends the child (SIGTERM, then SIGKILL) and reaps it.
    void end() {
        if (m_pid <= 0)
            return;
        ::close(m_in);
        ::kill(m_pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            ::usleep(10000);
        }
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
        ::close(m_out);
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
};

} // namespace bench
