// SPDX-License-Identifier: GPL-3.0-or-later
// velloran-unit-sim: the simulated central unit in the foreground, logging every frame.
#include "CentralUnit.h"
#include "Options.h"
#include "UnitFrames.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#endif

using namespace velloran;
using namespace velloran::sim;

namespace {

volatile std::sig_atomic_t g_stop = 0;

#ifdef _WIN32

// Ctrl+C, Ctrl+Break and closing the console stop the unit.
BOOL WINAPI onConsoleEvent(DWORD) {
    g_stop = 1;
    return TRUE;
}

// A WM_CLOSE or WM_QUIT posted to this thread (as QProcess::terminate() does) stops it too.
void takeThreadMessages() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        if (message.message == WM_CLOSE || message.message == WM_QUIT)
            g_stop = 1;
}

void installStopHandlers() {
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    takeThreadMessages(); // makes the thread's message queue, so messages can be posted to it
}

// Standard input as single keys, when it is a console.
class Keys {
public:
    Keys() : m_input(::GetStdHandle(STD_INPUT_HANDLE)) {
        if (m_input == INVALID_HANDLE_VALUE || m_input == nullptr ||
            !::GetConsoleMode(m_input, &m_saved))
            return;
        // Keep ENABLE_PROCESSED_INPUT: Ctrl+C still works.
        m_on = ::SetConsoleMode(m_input, m_saved & ~static_cast<DWORD>(ENABLE_LINE_INPUT |
                                                                       ENABLE_ECHO_INPUT)) != 0;
    }
    ~Keys() {
        if (m_on)
            ::SetConsoleMode(m_input, m_saved);
    }
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;
    bool on() const { return m_on; }

    // The next key, or -1 after timeoutMs, a stop, or the end of input.
    int next(int timeoutMs) {
        const ULONGLONG end = ::GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
        while (m_on && !g_stop) {
            const ULONGLONG now = ::GetTickCount64();
            if (now >= end)
                return -1;
            const DWORD r = ::MsgWaitForMultipleObjects(
                1, &m_input, FALSE, static_cast<DWORD>(end - now), QS_POSTMESSAGE);
            if (r == WAIT_OBJECT_0 + 1) {
                takeThreadMessages();
                continue;
            }
            if (r != WAIT_OBJECT_0)
                return -1;
            INPUT_RECORD record;
            DWORD read = 0;
            if (!::ReadConsoleInputW(m_input, &record, 1, &read) || read != 1) {
                m_on = false; // the console is gone: go on without keys
                return -1;
            }
            if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) {
                const WCHAR c = record.Event.KeyEvent.uChar.UnicodeChar;
                if (c != 0 && c < 0x80)
                    return c;
            }
        }
        return -1;
    }

private:
    HANDLE m_input;
    DWORD m_saved = 0;
    bool m_on = false;
};

void wait(int timeoutMs) {
    if (::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(timeoutMs),
                                    QS_POSTMESSAGE) == WAIT_OBJECT_0)
        takeThreadMessages();
} // ends early on a posted message

#else

extern "C" void onSignal(int) {
    g_stop = 1;
}

void installStopHandlers() {
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

// Standard input as single keys, when it is a terminal and this process is in its foreground
// (a background process touching the terminal would be stopped by SIGTTOU).
class Keys {
public:
    Keys() {
        if (!::isatty(STDIN_FILENO) || ::tcgetpgrp(STDIN_FILENO) != ::getpgrp())
            return;
        if (::tcgetattr(STDIN_FILENO, &m_saved) != 0)
            return;
        termios raw = m_saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO); // keep ISIG: Ctrl+C still works
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        m_on = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~Keys() {
        if (m_on)
            ::tcsetattr(STDIN_FILENO, TCSANOW, &m_saved);
    }
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;
    bool on() const { return m_on; }

    // The next key, or -1 after timeoutMs, a signal, or the end of input.
    int next(int timeoutMs) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (!m_on || ::poll(&p, 1, timeoutMs) <= 0)
            return -1;
        unsigned char c = 0;
        if (::read(STDIN_FILENO, &c, 1) != 1) {
            m_on = false; // end of input: go on without keys
            return -1;
        }
        return c;
    }

private:
    termios m_saved{};
    bool m_on = false;
};

void wait(int timeoutMs) {
    ::poll(nullptr, 0, timeoutMs);
} // ends early on a signal

#endif

} // namespace

int main(int argc, char** argv) {
    const std::string program = "velloran-unit-sim";
    const ParsedOptions parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.action == ParsedOptions::Action::Help) {
        std::fputs(UsageText(program).c_str(), stdout);
        return 0;
    }
    if (parsed.action == ParsedOptions::Action::Error) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program.c_str(), parsed.error.c_str(),
                     program.c_str());
        return parsed.exitCode;
    }

#ifdef _WIN32
    std::setvbuf(stdout, nullptr, _IONBF, 0); // Windows' C run time has no line buffering
#else
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
#endif
    UnitConfig config = parsed.options.config;
    config.keepFrames = false; // nobody reads them here; a long run must not grow
    const auto t0 = std::chrono::steady_clock::now();
    if (!parsed.options.quiet) {
        config.log = [t0](const std::string& line) {
            const std::chrono::duration<double> t = std::chrono::steady_clock::now() - t0;
            std::printf("%9.3f %s\n", t.count(), line.c_str());
        };
    }
    const std::string listen =
        DottedIPv4(config.listenAddress) + ':' + std::to_string(config.listenPort);

    std::unique_ptr<CentralUnit> unit;
    try {
        unit = std::make_unique<CentralUnit>(config);
    } catch (const SocketError& e) {
        std::fprintf(stderr, "%s: cannot listen on %s: %s (error %d)\n", program.c_str(),
                     listen.c_str(), e.what(), e.code());
        return 1;
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), e.what());
        return 2;
    }

    installStopHandlers();

    Keys keys;
    std::fprintf(stderr, "%s: listening on %s:%u, sending to %s:%u\n", program.c_str(),
                 DottedIPv4(config.listenAddress).c_str(), unit->listenPort(),
                 DottedIPv4(config.targetAddress).c_str(), config.targetPort);
    if (keys.on())
        std::fputs("keys: o overload, h halt all, e emergency stop of the last locomotive, "
                   "s stop report, g go report, a announce, q quit\n",
                   stderr);
    try {
        unit->start();
    } catch (const SocketError& e) {
        // The UDP side goes on without the list (its TCP port may be taken by another program).
        std::fprintf(stderr,
                     "%s: cannot serve the locomotive list on TCP %s: %s (error %d); going on "
                     "without it\n",
                     program.c_str(), listen.c_str(), e.what(), e.code());
        unit.reset();
        config.serveList = false;
        try {
            unit = std::make_unique<CentralUnit>(config);
        } catch (const SocketError& again) {
            std::fprintf(stderr, "%s: cannot listen on %s: %s (error %d)\n", program.c_str(),
                         listen.c_str(), again.what(), again.code());
            return 1;
        }
        unit->start();
    }
    if (const std::uint16_t port = unit->listPort())
        std::fprintf(stderr, "%s: locomotive list on TCP %s:%u%s%s\n", program.c_str(),
                     DottedIPv4(config.listenAddress).c_str(), port,
                     config.listFault == ListFault::None ? "" : ", fault ",
                     config.listFault == ListFault::None ? "" : ListFaultName(config.listFault));

    while (!g_stop) {
        if (!keys.on()) {
            wait(200);
            continue;
        }
        try {
            switch (keys.next(200)) {
            case 'o':
                unit->reportOverload();
                break;
            case 'h':
                unit->reportHalt(0);
                break;
            case 'e':
                if (const std::uint32_t uid = unit->lastLoco())
                    unit->reportEmergencyStop(uid);
                else
                    std::fputs("no locomotive commanded yet\n", stderr);
                break;
            case 's':
                unit->reportPower(false);
                break;
            case 'g':
                unit->reportPower(true);
                break;
            case 'a':
                unit->announce();
                break;
            case 'q':
                g_stop = 1;
                break;
            default:
                break;
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", program.c_str(), e.what());
        }
    }
    unit->stop();
    std::fprintf(stderr, "%s: stopped\n", program.c_str());
    return 0;
}
