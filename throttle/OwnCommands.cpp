// SPDX-License-Identifier: GPL-3.0-or-later
#include "OwnCommands.h"

#include "UnitProtocol.h"

#include <algorithm>
#include <optional>

namespace velloran {

namespace {
constexpr int SpeedSlot = OwnCommands::SpeedSlot;
constexpr int DirectionSlot = OwnCommands::DirectionSlot;
constexpr int AnyValue = -1;

struct Keyed {
    std::uint32_t key;
    int value; // AnyValue: a query
};

std::uint32_t keyOf(std::uint16_t uid, int slot) {
    return std::uint32_t(uid) * 64 + std::uint32_t(slot);
}

// A command or query of ours (responseBit 0) or a response of the unit (responseBit 1) for a
// slot: its key and value; nullopt for any other frame.
std::optional<Keyed> valueOf(const CanFrame& f, std::uint8_t responseBit) {
    if ((f.command() & 1) != responseBit)
        return std::nullopt;
    const bool command = responseBit == 0;
    switch (f.command() & ~1u) {
    case Command::Speed:
        if (f.dlc() == 6)
            return Keyed{keyOf(f.uidLow(), SpeedSlot), f[9] * 256 + f[10]};
        if (command && f.dlc() == 4)
            return Keyed{keyOf(f.uidLow(), SpeedSlot), AnyValue};
        break;
    case Command::Direction:
        if (f.dlc() == 5)
            return Keyed{keyOf(f.uidLow(), DirectionSlot), f[9]};
        if (command && f.dlc() == 4)
            return Keyed{keyOf(f.uidLow(), DirectionSlot), AnyValue};
        break;
    case Command::Function:
        if (f[9] >= FunctionCount)
            break;
        if (f.dlc() == 6)
            return Keyed{keyOf(f.uidLow(), f[9]), f[10] == 1 ? 1 : 0};
        if (command && f.dlc() == 5)
            return Keyed{keyOf(f.uidLow(), f[9]), AnyValue};
        break;
    default:
        break;
    }
    return std::nullopt;
}

// Whether a reported value answers a command of this value (a query takes any answer, a
// reversal either direction).
bool answers(std::uint32_t key, int commanded, int reported) {
    if (commanded == AnyValue)
        return true;
    if (key % 64 == DirectionSlot && commanded == Direction::Reverse)
        return reported == Direction::Forward || reported == Direction::Backward;
    return commanded == reported;
}
} // namespace

OwnCommands::OwnCommands(Clock clock) : m_clock(std::move(clock)) {}

OwnCommands::Clock OwnCommands::SteadyClock() {
    return [] {
        return std::int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count());
    };
}

std::int64_t OwnCommands::expiryMs() const {
    return std::clamp<std::int64_t>(4 * m_slowestMs, ShortestExpiryMs, LongestExpiryMs);
}

bool OwnCommands::waitsAt(const Command& c, std::int64_t now) const {
    return now <= c.deadline;
}

void OwnCommands::learn(std::int64_t delayMs, std::int64_t now) {
    if (delayMs <= m_slowestMs)
        return;
    m_slowestMs = delayMs;
    const std::int64_t expiry = expiryMs();
    for (auto& [key, slot] : m_slots)
        for (Command& c : slot.commands)
            if (waitsAt(c, now))
                c.deadline = std::max(c.deadline, c.sentAt + expiry);
}

bool OwnCommands::waits(std::uint16_t uid, int slot) const {
    const auto it = m_slots.find(keyOf(uid, slot));
    if (it == m_slots.end())
        return false;
    const std::int64_t now = m_clock();
    return std::any_of(it->second.commands.begin(), it->second.commands.end(),
                       [&](const Command& c) { return waitsAt(c, now); });
}

std::size_t OwnCommands::waiting() const {
    const std::int64_t now = m_clock();
    std::size_t n = 0;
    for (const auto& [key, slot] : m_slots)
        n += static_cast<std::size_t>(
            std::count_if(slot.commands.begin(), slot.commands.end(),
                          [&](const Command& c) { return waitsAt(c, now); }));
    return n;
}

void OwnCommands::drop(Slot& slot, std::int64_t now) const {
    // Kept until no answer can be expected any more; sent in order, so the oldest go first.
    while (!slot.commands.empty() && now - slot.commands.front().sentAt > LongestExpiryMs)
        slot.commands.pop_front();
}

void OwnCommands::sent(const CanFrame& frame) {
    const std::optional<Keyed> command = valueOf(frame, 0);
    if (!command)
        return;
    const std::int64_t now = m_clock();
    Slot& slot = m_slots[command->key];
    drop(slot, now);
    if (slot.commands.size() >= SlotCapacity)
        slot.commands.pop_front();
    slot.commands.push_back({command->value, ++slot.sent, now, now + expiryMs()});
}

OwnCommands::Verdict OwnCommands::answer(const CanFrame& frame) {
    const std::optional<Keyed> response = valueOf(frame, 1);
    if (!response)
        return Verdict::News;
    const auto it = m_slots.find(response->key);
    if (it == m_slots.end())
        return Verdict::News;
    const std::int64_t now = m_clock();
    Slot& slot = it->second;
    drop(slot, now);
    const auto matches = [&](const Command& c) {
        return answers(response->key, c.value, response->value);
    };
    const auto match =
        std::find_if(slot.commands.begin(), slot.commands.end(),
                     [&](const Command& c) { return waitsAt(c, now) && matches(c); });
    if (match == slot.commands.end()) {
        // It answers nothing that waits. When it has the value of a command that waits no
        // longer, it is that one's late answer or a change made elsewhere to that value: the
        // unit is asked (the answer to a query of ours is the unit's state: news). Either way
        // the late command teaches the expiry, and is forgotten.
        Verdict verdict = Verdict::News;
        const auto late = std::find_if(slot.commands.begin(), slot.commands.end(), matches);
        if (late != slot.commands.end()) {
            learn(now - late->sentAt, now);
            if (late->value != AnyValue)
                verdict = Verdict::Ask;
            slot.commands.erase(late);
        }
        // An empty slot is kept (with its deque's block): the next command of this slot and
        // its answer allocate nothing.
        return verdict;
    }
    learn(now - match->sentAt, now);
    const std::uint64_t order = match->order;
    const auto next = slot.commands.erase(match);
    if (order == slot.sent)
        return Verdict::Latest;
    const bool newerWaits =
        std::any_of(next, slot.commands.end(), [&](const Command& c) { return waitsAt(c, now); });
    return newerWaits ? Verdict::Overtaken : Verdict::Ask;
}

void OwnCommands::forget(std::uint16_t uid) {
    for (int s = 0; s <= DirectionSlot; ++s)
        m_slots.erase(keyOf(uid, s));
}

void OwnCommands::clear() {
    m_slots.clear();
}

} // namespace velloran
