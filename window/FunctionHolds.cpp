// SPDX-License-Identifier: GPL-3.0-or-later
#include "FunctionHolds.h"

#include "Boundary.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace velloran {

namespace {
// A steady clock: a change of the system's time neither drops an owed off nor keeps it for ever.
qint64 nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

FunctionHolds::FunctionHolds(Window& window, QObject* parent) : QObject(parent), m_window(window) {
    m_retry.setInterval(OwedOffRetryMs);
    connect(&m_retry, &QTimer::timeout, this, [this] { RetryOwed(); });
}

bool FunctionHolds::Held(int function) const {
    return function >= 0 && function < static_cast<int>(m_holds.size()) &&
           m_holds[static_cast<std::size_t>(function)].active;
}

void FunctionHolds::Failed(int function) {
    Hold& hold = m_holds[static_cast<std::size_t>(function)];
    hold.active = false;
    hold.pressing = false;
    hold.releaseDue = false;
    if (hold.timer)
        hold.timer->stop();
    const auto same = [&](const OwedOff& o) {
        return o.target == hold.target && o.function == function;
    };
    if (std::none_of(m_owed.begin(), m_owed.end(), same))
        m_owed.push_back({hold.target, function, nowMs()});
    m_retry.start();
}

void FunctionHolds::Press(int function, Act act, int seconds, Input input, bool isOn) {
    if (function < 0 || function >= static_cast<int>(m_holds.size()) || act == Act::Toggle)
        return;
    Hold& hold = m_holds[static_cast<std::size_t>(function)];
    if (hold.active) {
        // A timed function pressed again goes off; a held momentary one stays held.
        if (act == Act::Timed && !hold.pressing)
            End(function, input);
        return;
    }
    if (act == Act::Timed && isOn) {
        // Switched on elsewhere: the press switches it off, as a toggle.
        m_window.SwitchFunction(function, false, input);
        return;
    }
    hold = Hold{true, true, false, act, input, m_window.CurrentTarget(), hold.timer};
    if (act == Act::Timed) {
        if (!hold.timer) {
            hold.timer = new QTimer(this);
            hold.timer->setSingleShot(true);
            connect(hold.timer, &QTimer::timeout, this, [this, function] {
                // Off by itself: the box's change rule sends the one frame.
                Guard([this, function] { End(function, Input::Click); });
            });
        }
        hold.timer->start(seconds * 1000);
    }
    try {
        m_window.SwitchFunction(function, true, input);
    } catch (...) {
        Failed(function);
        throw;
    }
    hold.pressing = false;
    // The release (or the end of the hold) came while the on was being sent.
    if (std::exchange(hold.releaseDue, false))
        End(function, hold.input);
}

void FunctionHolds::Release(int function, Input input) {
    if (function < 0 || function >= static_cast<int>(m_holds.size()))
        return;
    const Hold& hold = m_holds[static_cast<std::size_t>(function)];
    if (hold.active && hold.act == Act::Momentary && hold.input == input)
        End(function, input);
}

void FunctionHolds::End(int function, Input input) {
    Hold& hold = m_holds[static_cast<std::size_t>(function)];
    if (!hold.active)
        return;
    if (hold.pressing) {
        hold.releaseDue = true;
        return;
    }
    hold.active = false;
    if (hold.timer)
        hold.timer->stop();
    try {
        if (hold.target == m_window.CurrentTarget())
            m_window.SwitchFunction(function, false, input);
        else // another locomotive or unit is chosen now: the off goes where the on went
            m_window.SendFunctionOff(hold.target, function, input, true);
    } catch (...) {
        Failed(function);
        throw;
    }
}

template <typename Match> void FunctionHolds::EndWhere(Match match) {
    for (int n = 0; n < static_cast<int>(m_holds.size()); ++n) {
        const Hold& hold = m_holds[static_cast<std::size_t>(n)];
        if (hold.active && match(hold))
            End(n, hold.input);
    }
}

void FunctionHolds::EndAll(bool timedToo) {
    EndWhere([timedToo](const Hold& h) { return timedToo || h.act == Act::Momentary; });
}

void FunctionHolds::EndOthers() {
    const Target current = m_window.CurrentTarget();
    EndWhere([&current](const Hold& h) { return !(h.target == current); });
}

void FunctionHolds::EndAllForExit() noexcept {
    m_retry.stop();
    for (int n = 0; n < static_cast<int>(m_holds.size()); ++n) {
        Hold& hold = m_holds[static_cast<std::size_t>(n)];
        if (!hold.active)
            continue;
        hold.active = false;
        if (hold.timer)
            hold.timer->stop();
        m_owed.push_back({hold.target, n, nowMs()});
    }
    for (const OwedOff& owed : std::exchange(m_owed, {})) {
        try {
            m_window.SendFunctionOff(owed.target, owed.function, Input::Click, false);
        } catch (...) {
            // Nothing more can be done: the program ends.
        }
    }
}

void FunctionHolds::RetryOwed() {
    const qint64 now = nowMs();
    std::vector<OwedOff> left;
    for (const OwedOff& owed : std::exchange(m_owed, {})) {
        try {
            m_window.SendFunctionOff(owed.target, owed.function, Input::Click, false);
        } catch (...) {
            if (now - owed.since < OwedOffGiveUpMs)
                left.push_back(owed);
        }
    }
    // Offs owed meanwhile (none can be: the sends above do not pump) come after.
    left.insert(left.end(), m_owed.begin(), m_owed.end());
    m_owed = std::move(left);
    if (m_owed.empty())
        m_retry.stop();
}

} // namespace velloran
