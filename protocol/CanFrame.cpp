// SPDX-License-Identifier: GPL-3.0-or-later
#include "CanFrame.h"

#include <cstdio>

namespace velloran {

// Turns raw datagrams into frames and frames into hex text, builds the commands sent to the unit,
// and recognises a frame as one of those commands. A builder copies a constant template, patches
// the locomotive's low UID bytes and then, where the command has them, bytes 9 and 10. The lookup
// runs the other way: it compares a frame with each template while ignoring the bytes that
// template's builder may write. A builder that writes another byte therefore needs its mask in the
// table changed too.
std::optional<CanFrame> CanFrame::fromDatagram(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr || size != FrameSize)
        return std::nullopt;
    CanFrame frame;
    for (std::size_t i = 0; i < FrameSize; ++i)
        frame.m_bytes[i] = data[i];
    return frame;
}

std::string CanFrame::hex() const {
    std::string out;
    out.reserve(FrameSize * 3);
    // Room for a space, two hex digits and the terminating zero.
    char buf[4];
    for (std::size_t i = 0; i < FrameSize; ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", m_bytes[i]);
        out += buf;
    }
    return out;
}

namespace {
CanFrame withUid(const CanFrame& tmpl, std::uint8_t hi, std::uint8_t lo) {
    CanFrame frame = tmpl;
    frame.setUidLow(hi, lo);
    return frame;
}
} // namespace

CanFrame BuildSpeedQuery(std::uint8_t addrHi, std::uint8_t addrLo) {
    return withUid(FrameSpeedQuery, addrHi, addrLo);
}

CanFrame BuildSpeedSet(std::uint8_t addrHi, std::uint8_t addrLo, int speed) {
    CanFrame frame = withUid(FrameSpeedSet, addrHi, addrLo);
    // Big-endian: 500 is 0x01F4, so byte 9 gets 01 and byte 10 gets F4. The range is not checked;
    // bits above the low 16 are dropped.
    frame[9] = static_cast<std::uint8_t>((speed >> 8) & 0xFF);
    frame[10] = static_cast<std::uint8_t>(speed & 0xFF);
    return frame;
}

CanFrame BuildDirectionQuery(std::uint8_t addrHi, std::uint8_t addrLo) {
    return withUid(FrameDirectionQuery, addrHi, addrLo);
}

CanFrame BuildDirectionSet(std::uint8_t addrHi, std::uint8_t addrLo, std::uint8_t direction) {
    CanFrame frame = withUid(FrameDirectionSet, addrHi, addrLo);
    frame[9] = direction;
    return frame;
}

CanFrame BuildFunctionQuery(std::uint8_t addrHi, std::uint8_t addrLo, std::uint8_t function) {
    CanFrame frame = withUid(FrameFunctionQuery, addrHi, addrLo);
    frame[9] = function;
    return frame;
}

CanFrame BuildFunctionSet(std::uint8_t addrHi, std::uint8_t addrLo, std::uint8_t function,
                          bool on) {
    CanFrame frame = withUid(FrameFunctionSet, addrHi, addrLo);
    frame[9] = function;
    frame[10] = on ? 1 : 0;
    return frame;
}

CanFrame BuildEmergencyStop(std::uint8_t addrHi, std::uint8_t addrLo) {
    return withUid(FrameEmergencyStop, addrHi, addrLo);
}

namespace {
// Each template with the bytes its builder may write (bit i = byte i).
struct Named {
    const CanFrame* frame;
    const char* name;
    // A set bit means the byte is not compared; bytes 5 and 6 are in no mask, so they must be zero
    // as in the templates.
    unsigned variable;
};
constexpr unsigned Uid = (1u << 7) | (1u << 8);
constexpr unsigned B9 = 1u << 9;
constexpr unsigned B10 = 1u << 10;
constexpr Named templates[] = {
    {&FrameStop, "FrameStop", 0},
    {&FrameGo, "FrameGo", 0},
    {&FrameSpeedQuery, "FrameSpeedQuery", Uid},
    {&FrameSpeedSet, "FrameSpeedSet", Uid | B9 | B10},
    {&FrameDirectionQuery, "FrameDirectionQuery", Uid},
    {&FrameDirectionSet, "FrameDirectionSet", Uid | B9},
    {&FrameFunctionQuery, "FrameFunctionQuery", Uid | B9},
    {&FrameFunctionSet, "FrameFunctionSet", Uid | B9 | B10},
    {&FrameEmergencyStop, "FrameEmergencyStop", Uid},
};

// No frame fits two entries, so their order does not matter: stop, go and emergency stop differ in
// byte 9, which their masks leave fixed. A response fits none, its byte 1 being odd.
const Named* find(const CanFrame& frame) {
    for (const auto& t : templates) {
        bool same = true;
        for (std::size_t i = 0; i < FrameSize && same; ++i)
            same = (t.variable & (1u << i)) || frame[i] == (*t.frame)[i];
        if (same)
            return &t;
    }
    return nullptr;
}
} // namespace

// The pointer is to the inline constant itself, so it can be compared with &FrameSpeedSet and the
// like.
const CanFrame* TemplateOf(const CanFrame& frame) {
    const Named* t = find(frame);
    return t ? t->frame : nullptr;
}

const char* TemplateName(const CanFrame& frame) {
    const Named* t = find(frame);
    return t ? t->name : nullptr;
}

} // namespace velloran
