// SPDX-License-Identifier: GPL-3.0-or-later
#include "OwnCommands.h"

#include <algorithm>
#include <optional>

namespace velloran {

namespace {
constexpr int SpeedSlot = 32;
constexpr int DirectionSlot = 33;

struct Keyed {
    std::uint32_t key;
    int value;
};

std::uint32_t keyOf(std::uint16_t uid, int slot) {
    return std::uint32_t(uid) * 64 + std::uint32_t(slot);
}

// A command that sets a value (responseBit 0) or a response that reports one (responseBit 1):
// its key and the value; nullopt for any other frame, and for a command or response of the other
// kind.
std::optional<Keyed> valueOf(const CanFrame& f, std::uint8_t responseBit) {
    if ((f.command() & 1) != responseBit)
        return std::nullopt;
    switch (f.command() & ~1u) {
    case Command::Speed:
        if (f.dlc() == 6)
            return Keyed{keyOf(f.uidLow(), SpeedSlot), f[9] * 256 + f[10]};
        break;
    case Command::Direction:
        if (f.dlc() == 5)
            return Keyed{keyOf(f.uidLow(), DirectionSlot), f[9]};
        break;
    case Command::Function:
        if (f.dlc() == 6 && f[9] < FunctionCount)
            return Keyed{keyOf(f.uidLow(), f[9]), f[10] == 1 ? 1 : 0};
        break;
    default:
        break;
    }
    return std::nullopt;
}

// Whether a reported value answers a command of this value (a reversal answers with either
// direction).
bool answers(std::uint32_t key, int commanded, int reported) {
    if (key % 64 == DirectionSlot && commanded == Direction::Reverse)
        return reported == Direction::Forward || reported == Direction::Backward;
    return commanded == reported;
}
} // namespace

std::int64_t OwnCommands::expiryMs() const {
    return std::clamp<std::int64_t>(4 * m_slowestMs, ShortestExpiryMs, LongestExpiryMs);
}

std::size_t OwnCommands::waiting() const {
    std::size_t n = 0;
    for (const auto& [key, commands] : m_waiting)
        n += static_cast<std::size_t>(std::count_if(commands.begin(), commands.end(),
                                                    [](const Command& c) { return !c.answered; }));
    return n;
}

void OwnCommands::expire(std::int64_t nowMs) {
    const std::int64_t expiry = expiryMs();
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        std::deque<Command>& commands = it->second;
        while (!commands.empty() && nowMs - commands.front().sentAt > expiry)
            commands.pop_front();
        it = commands.empty() ? m_waiting.erase(it) : std::next(it);
    }
}

void OwnCommands::sent(const CanFrame& frame, std::int64_t nowMs) {
    const std::optional<Keyed> command = valueOf(frame, 0);
    if (!command)
        return;
    expire(nowMs);
    m_waiting[command->key].push_back({command->value, nowMs, false});
}

OwnCommands::Verdict OwnCommands::answer(const CanFrame& frame, std::int64_t nowMs) {
    const std::optional<Keyed> response = valueOf(frame, 1);
    if (!response)
        return Verdict::News;
    expire(nowMs);
    const auto it = m_waiting.find(response->key);
    if (it == m_waiting.end())
        return Verdict::News;
    std::deque<Command>& commands = it->second;
    auto matching = [&](bool answered) {
        return std::find_if(commands.begin(), commands.end(), [&](const Command& c) {
            return c.answered == answered && answers(response->key, c.value, response->value);
        });
    };
    // The oldest command still waiting for this answer; else one answered already (the answer
    // came twice).
    auto match = matching(false);
    if (match == commands.end())
        match = matching(true);
    if (match == commands.end())
        return Verdict::News;
    if (!match->answered) {
        m_slowestMs = std::max(m_slowestMs, nowMs - match->sentAt);
        match->answered = true;
    }
    const bool newest = std::next(match) == commands.end();
    return newest ? Verdict::Latest : Verdict::Overtaken;
}

} // namespace velloran
