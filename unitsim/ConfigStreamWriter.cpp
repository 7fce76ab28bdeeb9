// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConfigStreamWriter.h"

#include "ConfigStream.h"

#include <zlib.h>

namespace velloran {

namespace {

// Turns a text into the bytes and CAN frames of a file transfer. A caller deflates the text first,
// then wraps the result in a stream whose header frame announces the length and CRC of the data
// frames behind it; the acknowledgement is built separately. No state is kept between calls.
CanFrame frameOf(std::uint8_t command, std::uint16_t hash, std::uint8_t dlc) {
    CanFrame f;
    f[1] = command;
    f[2] = static_cast<std::uint8_t>(hash >> 8);
    f[3] = static_cast<std::uint8_t>(hash & 0xFF);
    f[4] = dlc;
    return f;
}

} // namespace

CanFrame BuildConfigAcknowledgement(const char* name, std::uint16_t hash) {
    CanFrame f = BuildConfigRequest(name);
    f[1] = Report::ConfigData;
    f[2] = static_cast<std::uint8_t>(hash >> 8);
    f[3] = static_cast<std::uint8_t>(hash & 0xFF);
    return f;
}

QByteArray DeflatePayload(const QByteArray& text, int level) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    QByteArray out(static_cast<qsizetype>(size + 4), Qt::Uninitialized);
    auto* p = reinterpret_cast<Bytef*>(out.data());
    const auto n = static_cast<std::uint32_t>(text.size());
    p[0] = static_cast<Bytef>(n >> 24);
    p[1] = static_cast<Bytef>(n >> 16);
    p[2] = static_cast<Bytef>(n >> 8);
    p[3] = static_cast<Bytef>(n);
    // On entry size is the room available; compress2 replaces it with the bytes actually written,
    // which is why the buffer is then cut to size + 4.
    if (compress2(p + 4, &size, reinterpret_cast<const Bytef*>(text.constData()),
                  static_cast<uLong>(text.size()), level) != Z_OK)
        return {};
    out.resize(static_cast<qsizetype>(size + 4));
    return out;
}

std::vector<CanFrame> BuildConfigStream(const QByteArray& payload, std::uint16_t hash, bool dlc7) {
    QByteArray padded = payload;
    // The outer % 8 keeps a payload that already fills its last frame from gaining eight zeros: 20
    // bytes get 4 more, 16 get none.
    padded.append((8 - padded.size() % 8) % 8, '\0');
    const std::uint16_t crc = Crc16Ccitt(padded);
    std::vector<CanFrame> frames;
    frames.reserve(static_cast<std::size_t>(padded.size() / 8 + 1));
    CanFrame header = frameOf(Command::ConfigStream, hash, dlc7 ? 7 : 6);
    // The length leaves the padding out while the CRC includes it, so a reader has to check the
    // CRC before it cuts the tail off.
    const auto length = static_cast<std::uint32_t>(payload.size());
    header[5] = static_cast<std::uint8_t>(length >> 24);
    header[6] = static_cast<std::uint8_t>(length >> 16);
    header[7] = static_cast<std::uint8_t>(length >> 8);
    header[8] = static_cast<std::uint8_t>(length);
    header[9] = static_cast<std::uint8_t>(crc >> 8);
    header[10] = static_cast<std::uint8_t>(crc & 0xFF);
    frames.push_back(header);
    for (qsizetype i = 0; i < padded.size(); i += 8) {
        CanFrame f = frameOf(Command::ConfigStream, hash, 8);
        for (std::size_t j = 0; j < 8; ++j)
            f[5 + j] = static_cast<std::uint8_t>(padded[i + static_cast<qsizetype>(j)]);
        frames.push_back(f);
    }
    return frames;
}

} // namespace velloran
