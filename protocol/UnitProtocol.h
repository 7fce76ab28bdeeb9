// SPDX-License-Identifier: GPL-3.0-or-later
// The central unit's protocol in numbers: ports, command codes, direction values and the three
// decoder protocols the program drives. Plain C++ (no Qt): the window, the locomotive list, the
// simulated unit and the tests all read their numbers from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace velloran {

// The program listens for the unit's frames on this UDP port of every interface...
inline constexpr std::uint16_t ReportPort = 15730;
// ...and sends its commands to this UDP port of the unit, which also serves TCP there.
inline constexpr std::uint16_t CommandPort = 15731;
// Each datagram is read into a buffer of this size.
inline constexpr std::size_t ReceiveBufferSize = 8192;
// A frame: 4 bytes of identifier, the DLC, 8 data bytes.
inline constexpr std::size_t FrameSize = 13;

// Command codes (the CAN identifier's command field; byte 1 carries code * 2, + 1 in a response).
namespace CommandCode {
inline constexpr std::uint8_t System = 0x00;
inline constexpr std::uint8_t Speed = 0x04;
inline constexpr std::uint8_t Direction = 0x05;
inline constexpr std::uint8_t Function = 0x06;
inline constexpr std::uint8_t Ping = 0x18;
inline constexpr std::uint8_t ConfigData = 0x20;   // a request for one of the unit's files
inline constexpr std::uint8_t ConfigStream = 0x21; // the file's stream (never a response)
} // namespace CommandCode

constexpr std::uint8_t CommandByte(std::uint8_t code) { return static_cast<std::uint8_t>(code * 2); }
constexpr std::uint8_t ResponseByte(std::uint8_t code) {
    return static_cast<std::uint8_t>(code * 2 + 1);
}

// Byte 1 of the commands the program sends and of the reports it reads.
namespace Command {
inline constexpr std::uint8_t System = CommandByte(CommandCode::System);       // 0x00
inline constexpr std::uint8_t Speed = CommandByte(CommandCode::Speed);         // 0x08
inline constexpr std::uint8_t Direction = CommandByte(CommandCode::Direction); // 0x0A
inline constexpr std::uint8_t Function = CommandByte(CommandCode::Function);   // 0x0C
inline constexpr std::uint8_t ConfigData = CommandByte(CommandCode::ConfigData);     // 0x40
inline constexpr std::uint8_t ConfigStream = CommandByte(CommandCode::ConfigStream); // 0x42
} // namespace Command

namespace Report {
inline constexpr std::uint8_t System = ResponseByte(CommandCode::System);       // 0x01
inline constexpr std::uint8_t Speed = ResponseByte(CommandCode::Speed);         // 0x09
inline constexpr std::uint8_t Direction = ResponseByte(CommandCode::Direction); // 0x0B
inline constexpr std::uint8_t Function = ResponseByte(CommandCode::Function);   // 0x0D
inline constexpr std::uint8_t ConfigData = ResponseByte(CommandCode::ConfigData); // 0x41
} // namespace Report

// Sub-commands of the system command (byte 9).
namespace SystemSub {
inline constexpr std::uint8_t Stop = 0x00;
inline constexpr std::uint8_t Go = 0x01;
inline constexpr std::uint8_t Halt = 0x02;
inline constexpr std::uint8_t EmergencyStop = 0x03;
inline constexpr std::uint8_t Overload = 0x0A;
} // namespace SystemSub

// Byte 9 of a direction command, and of a direction response.
namespace Direction {
inline constexpr std::uint8_t None = 0; // reported only: the unit knows no direction
inline constexpr std::uint8_t Forward = 1;
inline constexpr std::uint8_t Backward = 2;
inline constexpr std::uint8_t Reverse = 3; // sent only: reverse the current direction
} // namespace Direction

// The speed range of the speed command and response.
inline constexpr int SpeedMax = 1000;
// Function numbers 0..31 (32 function boxes).
inline constexpr int FunctionCount = 32;

// The decoder protocols, by item index of the protocol group.
struct DecoderProtocol {
    const char* name; // as the protocol group shows it
    std::uint16_t uidBase;
    int minAddress;
    int maxAddress;
    int maxFunction; // the highest function offered
};

inline constexpr int ProtocolMM2 = 0;
inline constexpr int ProtocolDCC = 1;
inline constexpr int ProtocolMfx = 2;
inline constexpr DecoderProtocol DecoderProtocols[] = {
    {"MM2", 0x0000, 1, 255, 4},
    {"DCC", 0xC000, 1, 16383, 28},
    {"mfx", 0x4000, 1, 16383, 15},
};
inline constexpr int ProtocolCount = 3;

// The UID low half of address on protocol (an index above); the address must be valid.
constexpr std::uint16_t UidOf(int protocol, int address) {
    return static_cast<std::uint16_t>(DecoderProtocols[protocol].uidBase + address);
}

constexpr bool AddressValid(int protocol, int address) {
    return protocol >= 0 && protocol < ProtocolCount &&
           address >= DecoderProtocols[protocol].minAddress &&
           address <= DecoderProtocols[protocol].maxAddress;
}

// The address a UID has on protocol, or nothing when the UID lies outside that protocol's range.
constexpr std::optional<int> AddressOf(int protocol, std::uint32_t uid) {
    if (protocol < 0 || protocol >= ProtocolCount || uid < DecoderProtocols[protocol].uidBase)
        return std::nullopt;
    const std::uint32_t address = uid - DecoderProtocols[protocol].uidBase;
    if (address > static_cast<std::uint32_t>(DecoderProtocols[protocol].maxAddress) ||
        !AddressValid(protocol, static_cast<int>(address)))
        return std::nullopt;
    return static_cast<int>(address);
}

} // namespace velloran
