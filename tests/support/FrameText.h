// SPDX-License-Identifier: GPL-3.0-or-later
// Frames as the tests write them: "00 08 03 00 04 00 00 C0 03 00 00 00 00", and back.
#pragma once

#include "CanFrame.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

namespace velloran::test {

// Converts frames to hex text for comparison and hex text back to bytes or frames. bytesOf accepts
// any length, while frameOf passes its bytes through CanFrame::fromDatagram and throws when that
// yields no frame.
inline QString hexOf(const CanFrame& frame) {
    return QString::fromStdString(frame.hex());
}

inline QStringList hexOf(const std::vector<CanFrame>& frames) {
    QStringList out;
    for (const CanFrame& f : frames)
        out << hexOf(f);
    return out;
}

inline std::vector<std::uint8_t> bytesOf(const QString& hex) {
    // fromHex skips characters that are not hex digits, so "00 0A" gives the two bytes 0x00 and
    // 0x0A.
    const QByteArray raw = QByteArray::fromHex(hex.toLatin1());
    return {raw.begin(), raw.end()};
}

// 13 bytes, or an exception.
inline CanFrame frameOf(const QString& hex) {
    const auto bytes = bytesOf(hex);
    const auto frame = CanFrame::fromDatagram(bytes.data(), bytes.size());
    if (!frame)
        throw std::invalid_argument("not 13 bytes: " + hex.toStdString());
    return *frame;
}

} // namespace velloran::test
