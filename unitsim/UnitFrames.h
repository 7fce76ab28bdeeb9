// SPDX-License-Identifier: GPL-3.0-or-later
// The frames the simulated central unit sends, and a readable one-line description of any
// frame for its log.
#pragma once

#include "CanFrame.h"

#include <cstdint>
#include <string>

namespace velloran::sim {

// Command code of the ping (byte 1 = 0x30 as a command, 0x31 as a response).
inline constexpr std::uint8_t PingCode = CommandCode::Ping;

// The 8-bit command code and the response flag of a frame's 29-bit identifier.
inline constexpr std::uint8_t CommandCode(const CanFrame& f) {
    return static_cast<std::uint8_t>(((f[0] & 0x01) << 7) | (f[1] >> 1));
}
inline constexpr bool IsResponse(const CanFrame& f) {
    return (f[1] & 0x01) != 0;
}

// Every frame of the unit: identifier = code * 2 (+1 for a response), hash 03 00, then the
// DLC and the UID (bytes 5..8, big-endian). Data bytes 9..12 start at 0.
CanFrame MakeFrame(std::uint8_t code, bool response, std::uint8_t dlc, std::uint32_t uid = 0);

// The unprompted announcement: a ping command with DLC 0.
CanFrame MakeAnnounce();
// System response (byte 1 = 0x01): DLC 5, byte 9 = sub-command. An overload report has DLC 6
// and byte 10 = the overloaded channel (1, the track output).
CanFrame MakeSystemReport(std::uint8_t sub, std::uint32_t uid = 0);
CanFrame MakeOverloadReport(std::uint8_t channel = 1);
// Speed response: DLC 6, bytes 9..10 = speed big-endian.
CanFrame MakeSpeedReport(std::uint32_t uid, int speed);
// Direction response: DLC 5, byte 9 = 0 none, 1 forward, 2 backward.
CanFrame MakeDirectionReport(std::uint32_t uid, int direction);
// Function response: DLC 6, byte 9 = number, byte 10 = 1 on / 0 off.
CanFrame MakeFunctionReport(std::uint32_t uid, int function, bool on);

// "C003 (DCC 3)", "4005 (mfx 5)", "0003 (MM2 3)", or just the hex UID.
std::string LocoName(std::uint32_t uid);

// One line: the frame's name (the template it was built from for the program's commands),
// its locomotive and values, e.g. "FrameSpeedSet        C003 (DCC 3)  speed 500".
std::string DescribeFrame(const CanFrame& frame);

} // namespace velloran::sim
