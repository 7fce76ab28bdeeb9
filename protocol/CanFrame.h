// SPDX-License-Identifier: GPL-3.0-or-later
// A CAN frame of the central unit's protocol as carried in one 13-byte UDP datagram.
//
// Layout (multi-byte fields big-endian):
//   0..3  29-bit identifier: byte 1 = command code * 2 (+1 for a response), bytes 2..3 = hash
//   4     DLC, number of data bytes that count
//   5..12 D0..D7; D0..D3 (bytes 5..8) = UID of the addressed locomotive
#pragma once

#include "UnitProtocol.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace velloran {

class CanFrame {
public:
    using Bytes = std::array<std::uint8_t, FrameSize>;

    constexpr CanFrame() = default;
    constexpr explicit CanFrame(const Bytes& bytes) : m_bytes(bytes) {}

    // A received datagram counts as a frame only when it is exactly 13 bytes long.
    static std::optional<CanFrame> fromDatagram(const std::uint8_t* data, std::size_t size);

    constexpr std::uint8_t operator[](std::size_t i) const { return m_bytes[i]; }
    constexpr std::uint8_t& operator[](std::size_t i) { return m_bytes[i]; }
    constexpr const Bytes& bytes() const { return m_bytes; }
    const std::uint8_t* data() const { return m_bytes.data(); }
    static constexpr std::size_t size() { return FrameSize; }

    // Byte 1: command code * 2, plus 1 for a response.
    constexpr std::uint8_t command() const { return m_bytes[1]; }
    constexpr std::uint8_t dlc() const { return m_bytes[4]; }
    // The low half of the UID (bytes 7..8), the only part of it the program compares.
    constexpr std::uint16_t uidLow() const {
        return static_cast<std::uint16_t>(m_bytes[7] * 256 + m_bytes[8]);
    }
    constexpr std::uint32_t uid() const {
        return (std::uint32_t{m_bytes[5]} << 24) | (std::uint32_t{m_bytes[6]} << 16) |
               (std::uint32_t{m_bytes[7]} << 8) | std::uint32_t{m_bytes[8]};
    }
    constexpr void setUidLow(std::uint8_t hi, std::uint8_t lo) {
        m_bytes[7] = hi;
        m_bytes[8] = lo;
    }

    // "00 08 03 00 06 00 00 C0 03 01 F4 00 00"
    std::string hex() const;

    friend constexpr bool operator==(const CanFrame&, const CanFrame&) = default;

private:
    Bytes m_bytes{};
};

// The command templates. They are never changed: a frame is a copy of one.
inline constexpr CanFrame FrameStop{{0x00, 0x00, 0x03, 0x00, 0x05, 0, 0, 0, 0, 0x00, 0, 0, 0}};
inline constexpr CanFrame FrameGo{{0x00, 0x00, 0x03, 0x00, 0x05, 0, 0, 0, 0, 0x01, 0, 0, 0}};
inline constexpr CanFrame FrameSpeedQuery{{0x00, 0x08, 0x03, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr CanFrame FrameSpeedSet{{0x00, 0x08, 0x03, 0x00, 0x06, 0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr CanFrame FrameDirectionQuery{
    {0x00, 0x0A, 0x03, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr CanFrame FrameDirectionSet{{0x00, 0x0A, 0x03, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr CanFrame FrameFunctionQuery{
    {0x00, 0x0C, 0x03, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr CanFrame FrameFunctionSet{{0x00, 0x0C, 0x03, 0x00, 0x06, 0, 0, 0, 0, 0, 0, 0, 0}};
// The emergency stop of one locomotive: the system command with sub-command 0x03 and the
// locomotive's UID. The unit stops that locomotive at once (not with its decoder's braking) and
// leaves the others and the track power as they are; it answers with the same frame as a response.
inline constexpr CanFrame FrameEmergencyStop{
    {0x00, 0x00, 0x03, 0x00, 0x05, 0, 0, 0, 0, SystemSub::EmergencyStop, 0, 0, 0}};

// Builders: a fresh copy of the template, then its variable bytes.
CanFrame BuildSpeedQuery(std::uint8_t addrHi, std::uint8_t addrLo);
CanFrame BuildSpeedSet(std::uint8_t addrHi, std::uint8_t addrLo, int speed);
CanFrame BuildDirectionQuery(std::uint8_t addrHi, std::uint8_t addrLo);
CanFrame BuildDirectionSet(std::uint8_t addrHi, std::uint8_t addrLo, std::uint8_t direction);
CanFrame BuildFunctionQuery(std::uint8_t addrHi, std::uint8_t addrLo, std::uint8_t function);
CanFrame BuildFunctionSet(std::uint8_t addrHi, std::uint8_t addrLo, std::uint8_t function, bool on);
CanFrame BuildEmergencyStop(std::uint8_t addrHi, std::uint8_t addrLo);

// The template a frame was built from (every byte its builder does not write is as in the
// template), or nullptr. Used by monitors and checks of the wire.
const CanFrame* TemplateOf(const CanFrame& frame);
const char* TemplateName(const CanFrame& frame);

} // namespace velloran
