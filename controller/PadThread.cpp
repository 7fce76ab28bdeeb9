// SPDX-License-Identifier: GPL-3.0-or-later
#include "PadThread.h"

#include <utility>

namespace velloran::pad {

// The thread starts in the body, once the other members are initialised, because loop() uses them
// at once. It may call wake before this constructor has returned, so wake must not rely on the
// owner already holding the finished object; PadBridge's only posts a queued call.
PadThread::PadThread(std::function<void()> wake) : m_wake(std::move(wake)) {
    m_thread = std::thread([this] { run(); });
}

// The dark light is queued before m_stop is set, and loop() empties the commands before it looks
// at m_stop, so the light still changes before the thread ends.
PadThread::~PadThread() {
    {
        const std::lock_guard lock(m_mutex);
        m_commands.push_back([](SdlPads& sdl) { sdl.setLight(0, 0, 0); });
        m_stop = true;
    }
    m_cv.notify_all();
    m_thread.join();
}

void PadThread::waitStarted() {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [this] { return m_started.load(); });
}

std::string PadThread::error() const {
    const std::lock_guard lock(m_mutex);
    return m_error;
}

std::vector<PadEvent> PadThread::take() {
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_inbox, {});
}

// Each request takes a ticket. loop() notes the highest ticket before it polls and reports that
// one as done, so a poll already under way does not count: with ticket 5 being polled, a caller
// who gets 6 waits for the next round.
std::vector<PadEvent> PadThread::pollNow() {
    std::unique_lock lock(m_mutex);
    if (m_ok) {
        const std::uint64_t want = ++m_pollsWanted;
        m_cv.notify_all();
        m_cv.wait(lock, [&] { return m_pollsDone >= want || m_stop; });
    }
    return std::exchange(m_inbox, {});
}

void PadThread::setMoving(bool moving) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_moving == moving)
            return;
        m_moving = moving;
    }
    m_cv.notify_all();
}

void PadThread::command(std::function<void(SdlPads&)> c) {
    {
        const std::lock_guard lock(m_mutex);
        m_commands.push_back(std::move(c));
    }
    m_cv.notify_all();
}

void PadThread::rumble(std::uint32_t milliseconds) {
    command([milliseconds](SdlPads& sdl) { sdl.rumble(milliseconds); });
}

void PadThread::setLight(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    command([=](SdlPads& sdl) { sdl.setLight(red, green, blue); });
}

void PadThread::setLight(int id, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    command([=](SdlPads& sdl) { sdl.setLight(id, red, green, blue); });
}

void PadThread::run() {
    // loop() is a function of its own so that its SdlPads is destroyed before SDL's data for this
    // thread is freed.
    loop();
    // What SDL keeps for this thread (its error text) goes with it.
    SdlPads::threadEnds();
}

void PadThread::loop() {
    SdlPads sdl;
    std::unique_lock lock(m_mutex);
    // Set before m_started, so whoever sees the start as done also reads a settled result.
    m_ok = sdl.ok();
    m_error = sdl.error();
    m_initUs = sdl.initMicroseconds();
    m_started = true;
    m_cv.notify_all();
    if (m_wake) { // the window's thread learns how the start went
        // The mutex is not recursive: a wake that called take() under the lock would deadlock.
        lock.unlock();
        m_wake();
        lock.lock();
    }
    if (!sdl.ok()) {
        m_cv.wait(lock, [this] { return m_stop; });
        return;
    }
    std::vector<PadEvent> events;
    for (;;) {
        // The commands first (the light of a controller just reported goes with its events).
        while (!m_commands.empty()) {
            auto c = std::move(m_commands.front());
            m_commands.pop_front();
            lock.unlock();
            c(sdl);
            lock.lock();
        }
        if (m_stop)
            break;
        const std::uint64_t want = m_pollsWanted;
        lock.unlock();
        events.clear();
        sdl.poll(events);
        lock.lock();
        m_count = sdl.count();
        m_pollsDone = want;
        // One wake serves a whole batch, as take() empties the inbox.
        const bool wasEmpty = m_inbox.empty();
        m_inbox.insert(m_inbox.end(), events.begin(), events.end());
        m_cv.notify_all();
        if (wasEmpty && !events.empty() && m_wake) {
            lock.unlock();
            m_wake();
            lock.lock();
        }
        const int interval = sdl.count() == 0 ? IdleMs : m_moving ? MovingMs : AttachedMs;
        m_interval = interval;
        m_cv.wait_for(lock, std::chrono::milliseconds(interval),
                      [&] { return m_stop || !m_commands.empty() || m_pollsWanted != want; });
    }
}

} // namespace velloran::pad
