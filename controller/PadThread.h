// SPDX-License-Identifier: GPL-3.0-or-later
// SDL on a thread of its own: it starts SDL's game-controller subsystem, polls it, keeps what it
// sees in an inbox and wakes the window's thread only when something came; it also gives the
// controllers their light and rumble. So a controller that is attached and untouched costs the
// window's thread nothing, and SDL (which does not want to be used from two threads at once
// for its device handling) is only ever called from this one.
//
// Polling: every 500 ms with no controller (so new ones are looked for twice a second), every
// 16 ms with one attached, every 8 ms while told that a control is held.
#pragma once

#include "SdlPads.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velloran::pad {

class PadThread {
public:
    static constexpr int IdleMs = 500;
    static constexpr int AttachedMs = 16;
    static constexpr int MovingMs = 8;

    // wake runs on the SDL thread once SDL has started (or failed to), and whenever the inbox,
    // empty until then, gets events.
    explicit PadThread(std::function<void()> wake);
    ~PadThread(); // the lights go dark, SDL stops

    PadThread(const PadThread&) = delete;
    PadThread& operator=(const PadThread&) = delete;

    // Blocks until SDL has started (or failed to).
    void waitStarted();
    bool started() const { return m_started; }
    bool ok() const { return m_ok; }
    std::string error() const;
    std::int64_t initMicroseconds() const { return m_initUs; }
    std::size_t count() const { return m_count; }
    int interval() const { return m_interval; }

    // What came since the last take.
    std::vector<PadEvent> take();
    // Polls now on the SDL thread and waits for it; then takes.
    std::vector<PadEvent> pollNow();
    void setMoving(bool moving);

    void rumble(std::uint32_t milliseconds);
    void setLight(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    // The light of one controller, once it is there.
    void setLight(int id, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

private:
    void run();
    void loop();
    void pollLocked(std::unique_lock<std::mutex>& lock);
    void command(std::function<void(SdlPads&)> c);

    std::function<void()> m_wake;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void(SdlPads&)>> m_commands;
    std::vector<PadEvent> m_inbox;
    std::uint64_t m_pollsWanted = 0;
    std::uint64_t m_pollsDone = 0;
    bool m_stop = false;
    bool m_moving = false;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_ok{false};
    std::atomic<std::int64_t> m_initUs{0};
    std::atomic<std::size_t> m_count{0};
    std::atomic<int> m_interval{IdleMs};
    std::string m_error;
    std::thread m_thread;
};

} // namespace velloran::pad
