// SPDX-License-Identifier: GPL-3.0-or-later
// Our commands that wait for the central unit's answer, kept per locomotive and per
// slot (its speed, its direction, each of its functions F0..F31). The unit answers each command
// and query with a response of the same kind, which is also how it reports a change made
// elsewhere. A report is judged here:
//  - News: it answers no command of ours that still waits: a change made on the unit or by
//    another controller (or an answer doubled on the way): the window shows it.
//  - Latest: the answer to our newest command or query of that slot: the window shows it.
//  - Overtaken: the answer to a command of ours that a newer one, still waiting for its own
//    answer, has overtaken: history; that newer answer decides, so it changes nothing.
//  - Ask: it answers an older command of ours whose newer ones have all been answered (or wait
//    no longer): a late or reordered answer, or a change made elsewhere to that same value, and
//    nothing tells which. It changes nothing, and the window asks the unit with the slot's
//    query, whose answer then decides. (While such a query waits, another one is Overtaken.)
// A command is ours only while it waits: once answered it is forgotten, and once its expiry has
// passed it matches nothing, also when the expiry grows later. Answers are matched by value, the
// oldest waiting command first; a command waits for at most the expiry, which follows the slowest
// answer seen. An expired command is kept up to LongestExpiryMs only to learn from: a report of its
// value is then Ask (its late answer, or a change made elsewhere to that value), and its delay
// teaches the expiry.
#pragma once

#include "CanFrame.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_map>

namespace velloran {

class OwnCommands {
public:
    enum class Verdict { News, Latest, Overtaken, Ask };
    // Milliseconds from any steady clock.
    using Clock = std::function<std::int64_t()>;

    // A command waits no shorter than this, and no longer than the longest.
    static constexpr std::int64_t ShortestExpiryMs = 1500;
    static constexpr std::int64_t LongestExpiryMs = 15000;
    // At most this many commands are kept per slot (the oldest go first).
    static constexpr std::size_t SlotCapacity = 256;

    // The steady clock of the system, unless told otherwise.
    explicit OwnCommands(Clock clock = SteadyClock());
    static Clock SteadyClock();

    // Every frame the window sends: speed, direction and function commands and queries are kept.
    void sent(const CanFrame& frame);
    // A speed, direction or function response of the unit; any other frame is news.
    Verdict answer(const CanFrame& frame);
    // The verdict makes the report history: it changes nothing (Overtaken, Ask).
    static bool IsHistory(Verdict verdict) {
        return verdict == Verdict::Overtaken || verdict == Verdict::Ask;
    }
    // The slots: F0..F31 by number, then the speed and the direction.
    static constexpr int SpeedSlot = 32;
    static constexpr int DirectionSlot = 33;
    // A command of ours for the slot still waits for its answer.
    bool waits(std::uint16_t uid, int slot) const;

    // Forgets every command for a locomotive (a new selection starts from the unit's answers).
    void forget(std::uint16_t uid);
    // Forgets everything.
    void clear();

    // How long a command waits for its answer now.
    std::int64_t expiryMs() const;
    // Commands still waiting for their answer, all slots of all locomotives together.
    std::size_t waiting() const;

private:
    struct Command {
        int value;           // Any for a query
        std::uint64_t order; // the slot's sending order
        std::int64_t sentAt;
        std::int64_t deadline; // it waits until then (the expiry when sent, or when it grew)
    };
    struct Slot {
        std::deque<Command> commands; // not answered, oldest first
        std::uint64_t sent = 0;       // commands sent so far: the newest one's order
    };
    static constexpr int Any = -1;
    bool waitsAt(const Command& c, std::int64_t now) const;
    // An answer took this long: the expiry grows to follow it, for the commands that still
    // wait too (one that has expired stays so).
    void learn(std::int64_t delayMs, std::int64_t now);
    void drop(Slot& slot, std::int64_t now) const;

    Clock m_clock;
    std::unordered_map<std::uint32_t, Slot> m_slots; // by UID low half * 64 + slot
    std::int64_t m_slowestMs = 0;
};

} // namespace velloran
