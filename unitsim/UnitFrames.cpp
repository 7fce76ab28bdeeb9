// SPDX-License-Identifier: GPL-3.0-or-later
#include "UnitFrames.h"

#include <cstdio>

namespace velloran::sim {

// Builds the unit's frames and turns any frame into a line of log text. The other builders start
// from MakeFrame and put their data, if they have some, from byte 9 on; their DLC counts the four
// UID bytes too, so a two-byte speed has DLC 6. The code is shifted left by one across bytes 0 and
// 1, leaving the low bit for the response flag: 0x18 becomes 0x30 or 0x31. DescribeFrame reads the
// same layout back and gets the locomotive's text from LocoName.
CanFrame MakeFrame(std::uint8_t code, bool response, std::uint8_t dlc, std::uint32_t uid) {
    CanFrame f;
    f[0] = static_cast<std::uint8_t>(code >> 7);
    f[1] = static_cast<std::uint8_t>(((code << 1) & 0xFF) | (response ? 1 : 0));
    f[2] = 0x03;
    f[3] = 0x00;
    f[4] = dlc;
    f[5] = static_cast<std::uint8_t>(uid >> 24);
    f[6] = static_cast<std::uint8_t>(uid >> 16);
    f[7] = static_cast<std::uint8_t>(uid >> 8);
    f[8] = static_cast<std::uint8_t>(uid);
    return f;
}

CanFrame MakeAnnounce() {
    return MakeFrame(PingCode, false, 0);
}

CanFrame MakeSystemReport(std::uint8_t sub, std::uint32_t uid) {
    CanFrame f = MakeFrame(CommandCode::System, true, 5, uid);
    f[9] = sub;
    return f;
}

CanFrame MakeOverloadReport(std::uint8_t channel) {
    // UID 0 names no locomotive, and DescribeFrame then leaves the locomotive out of the line.
    CanFrame f = MakeFrame(CommandCode::System, true, 6, 0);
    f[9] = SystemSub::Overload;
    f[10] = channel;
    return f;
}

CanFrame MakeSpeedReport(std::uint32_t uid, int speed) {
    CanFrame f = MakeFrame(CommandCode::Speed, true, 6, uid);
    // High byte first: 500 is 0x01F4, sent as 01 F4.
    f[9] = static_cast<std::uint8_t>((speed >> 8) & 0xFF);
    f[10] = static_cast<std::uint8_t>(speed & 0xFF);
    return f;
}

CanFrame MakeDirectionReport(std::uint32_t uid, int direction) {
    CanFrame f = MakeFrame(CommandCode::Direction, true, 5, uid);
    f[9] = static_cast<std::uint8_t>(direction);
    return f;
}

CanFrame MakeFunctionReport(std::uint32_t uid, int function, bool on) {
    CanFrame f = MakeFrame(CommandCode::Function, true, 6, uid);
    f[9] = static_cast<std::uint8_t>(function);
    f[10] = on ? 1 : 0;
    return f;
}

namespace {

// snprintf cuts the text at 95 characters plus the terminator; the return copies buf into a
// string.
std::string format(const char* fmt, auto... args) {
    char buf[96];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// Returns nullptr for a sub-command without a name, and DescribeFrame prints its hex value
// instead.
const char* systemSubName(std::uint8_t sub) {
    switch (sub) {
    case SystemSub::Stop:
        return "stop";
    case SystemSub::Go:
        return "go";
    case SystemSub::Halt:
        return "halt";
    case SystemSub::EmergencyStop:
        return "emergency stop";
    case SystemSub::Overload:
        return "overload";
    default:
        return nullptr;
    }
}

// The same byte reads differently by frame kind: 0 is "keep" in a command but "none" in a
// response, and 3 has a name only in a command.
const char* directionName(std::uint8_t d, bool command) {
    switch (d) {
    case 0:
        return command ? "keep" : "none";
    case 1:
        return "forward";
    case 2:
        return "backward";
    case 3:
        return command ? "reverse" : nullptr;
    default:
        return nullptr;
    }
}

// The space added at the end separates even a name of 20 characters or more from what follows.
std::string padded(std::string name) {
    if (name.size() < 20)
        name.resize(20, ' ');
    return name + ' ';
}

} // namespace

std::string LocoName(std::uint32_t uid) {
    const unsigned low = uid & 0xFFFF;
    std::string text = uid > 0xFFFF ? format("%08X", uid) : format("%04X", low);
    // Must return before the range tests, which see only the low 16 bits: 0x1C003 would otherwise
    // pass for DCC 3.
    if (uid > 0xFFFF)
        return text;
    // Each range starts one above its base, so address 0 gets no label: C000 stays plain hex, as
    // does a UID between the ranges.
    if (low >= 1 && low <= 0x03FF)
        return text + format(" (MM2 %u)", low);
    if (low >= 0x4001 && low <= 0x7FFF)
        return text + format(" (mfx %u)", low - DecoderProtocols[ProtocolMfx].uidBase);
    if (low >= 0xC001)
        return text + format(" (DCC %u)", low - DecoderProtocols[ProtocolDCC].uidBase);
    return text;
}

std::string DescribeFrame(const CanFrame& f) {
    const std::uint8_t code = CommandCode(f);
    const bool response = IsResponse(f);
    const char* tmpl = response ? nullptr : TemplateName(f);
    const std::uint8_t dlc = f.dlc();
    const std::string loco = LocoName(f.uid());
    const int value16 = f[9] * 256 + f[10];
    auto named = [&](const char* generic) { return padded(tmpl ? tmpl : generic); };

    switch (code) {
    case CommandCode::System: {
        std::string out = named(response ? "system response" : "system command");
        // Byte 9 counts as data only from DLC 5 on; a shorter frame shows it as hex, without a
        // name.
        const char* sub = dlc >= 5 ? systemSubName(f[9]) : nullptr;
        out += sub ? sub : format("sub %02X", f[9]);
        if (f.uid() != 0)
            out += " " + loco;
        if (f[9] == SystemSub::Overload && dlc >= 6)
            out += format(" channel %u", f[10]);
        return out + format(" (DLC %u)", dlc);
    }
    case CommandCode::Speed:
        if (response)
            return named("speed response") + loco +
                   (dlc == 6 ? format("  speed %d", value16) : format("  DLC %u", dlc));
        // DLC 4 holds the UID and no value, which makes a command a query. A response of that
        // length was handled above and shows its DLC.
        if (dlc == 4)
            return named("speed query") + loco;
        return named("speed command") + loco +
               (dlc == 6 ? format("  speed %d", value16) : format("  DLC %u", dlc));
    case CommandCode::Direction: {
        if (!response && dlc == 4)
            return named("direction query") + loco;
        const char* d = directionName(f[9], !response);
        std::string out = named(response ? "direction response" : "direction command") + loco;
        if (dlc != 5)
            return out + format("  DLC %u", dlc);
        return out + "  " + (d ? d : format("direction %u", f[9]));
    }
    case CommandCode::Function: {
        // A function query needs the function's number after the UID, hence DLC 5 where the speed
        // query has 4.
        if (dlc == 5 && !response)
            return named("function query") + loco + format("  F%u", f[9]);
        std::string out = named(response ? "function response" : "function command") + loco;
        if (dlc != 6)
            return out + format("  DLC %u", dlc);
        // A byte 10 other than 0 or 1 is shown as it came: 7 for function 3 gives "F3 ? (7)".
        return out +
               format("  F%u %s", f[9],
                      f[10] == 1   ? "on"
                      : f[10] == 0 ? "off"
                                   : "?") +
               (f[10] > 1 ? format(" (%u)", f[10]) : std::string());
    }
    case PingCode:
        return padded(response ? "ping response" : "ping") + format("(DLC %u)", dlc);
    default:
        return padded(format(response ? "response 0x%02X" : "command 0x%02X", code)) +
               format("(DLC %u)", dlc);
    }
}

} // namespace velloran::sim
