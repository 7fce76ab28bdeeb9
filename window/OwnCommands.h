// SPDX-License-Identifier: GPL-3.0-or-later
// The window's commands that wait for the central unit's answer, kept per locomotive and per
// function (its speed, its direction, each of its functions F0..F31). The unit answers each
// command with a response of the same kind, which is also how it reports a change made
// elsewhere; told apart here:
//  - News: nothing of ours waits for it (a change made on the unit or by another controller,
//    or an answer that came later than any answer is expected): the window applies it.
//  - Latest: the answer to our newest command for that function: the window applies it too.
//  - Overtaken: the answer to a command of ours that a newer one for the same function has
//    overtaken: history, not news; it changes nothing and sends nothing.
// Answers are matched by value, the oldest waiting command first, then (an answer that came
// twice) the oldest answered one; so delayed, reordered, doubled or lost answers all end, and a
// lost one's command expires. The expiry follows the slowest answer seen.
// Plain code: the caller gives the time in milliseconds from any steady clock.
#pragma once

#include "CanFrame.h"
#include "UnitProtocol.h"

#include <cstdint>
#include <deque>
#include <map>

namespace velloran {

class OwnCommands {
public:
    enum class Verdict { News, Latest, Overtaken };

    // A command is kept no shorter than this, and no longer than the longest.
    static constexpr std::int64_t ShortestExpiryMs = 1500;
    static constexpr std::int64_t LongestExpiryMs = 15000;

    // Every frame the window sends: speed, direction and function commands are kept.
    void sent(const CanFrame& frame, std::int64_t nowMs);
    // A speed, direction or function response of the unit; any other frame is news.
    Verdict answer(const CanFrame& frame, std::int64_t nowMs);

    // How long a command waits for its answer now.
    std::int64_t expiryMs() const;
    // Commands not answered yet, all functions of all locomotives together.
    std::size_t waiting() const;

private:
    // A command is kept until it expires, answered or not, so that a doubled answer of an
    // overtaken command is still known as history.
    struct Command {
        int value;
        std::int64_t sentAt;
        bool answered;
    };
    void expire(std::int64_t nowMs);

    // Key: the locomotive's UID low half * 64 + the function (0..31, 32 speed, 33 direction).
    std::map<std::uint32_t, std::deque<Command>> m_waiting;
    std::int64_t m_slowestMs = 0;
};

} // namespace velloran
