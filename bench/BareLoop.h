// SPDX-License-Identifier: GPL-3.0-or-later
// What the bare loops of the benchmarks do with a frame, the least a program can do with the
// central unit's function reports: it keeps the states of its locomotive's 32 functions, as the
// window's boxes do, and answers a report that changes one with the function command the window
// would send. With a record (when the unit answers every command, as a real one does) it also
// keeps the values of its own commands still waiting for their answer, per function: a report
// of such a value is the answer to the oldest of them and changes nothing, even when a newer
// command has been sent since (its answer decides).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

class BareLoop {
public:
    BareLoop(std::uint16_t uid, bool record) : m_uid(uid), m_record(record) {}

    // Fills command and returns true when the frame b of size n is to be answered.
    bool handle(const std::uint8_t* b, std::size_t n, std::uint8_t (&command)[13]) {
        if (n != 13 || b[1] != 0x0D || b[4] != 6 || b[7] * 256 + b[8] != m_uid || b[9] >= 32)
            return false;
        const std::uint8_t f = b[9];
        const bool on = b[10] == 1;
        if (m_record) {
            std::vector<bool>& waiting = m_waiting[f];
            for (std::size_t i = 0; i < waiting.size(); ++i)
                if (waiting[i] == on) {
                    waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
                    return false;
                }
        }
        if (m_state[f] == on)
            return false;
        m_state[f] = on;
        if (m_record) {
            if (m_waiting[f].size() >= Capacity)
                m_waiting[f].erase(m_waiting[f].begin());
            m_waiting[f].push_back(on);
        }
        const std::uint8_t answer[13] = {
            0, 0x0C, 3, 0, 6, 0, 0, b[7], b[8], f, static_cast<std::uint8_t>(on), 0, 0};
        for (std::size_t i = 0; i < 13; ++i)
            command[i] = answer[i];
        return true;
    }

private:
    static constexpr std::size_t Capacity = 64; // waiting commands kept per function
    std::uint16_t m_uid;
    bool m_record;
    bool m_state[32] = {};
    std::vector<bool> m_waiting[32];
};

} // namespace bench
