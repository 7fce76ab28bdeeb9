// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConfigStream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace velloran {

namespace {

// 256 entries of the CRC of one byte, made once.
struct CrcTable {
    // Entry i is the remainder after shifting byte i through all eight bit steps, so the running
    // CRC can advance a whole byte per lookup. For i = 1 the value 0x0100 reaches 0x8000 after
    // seven shifts, and the eighth gives entries[1] = 0x1021.
    std::uint16_t entries[256];
    constexpr CrcTable() : entries{} {
        for (unsigned i = 0; i < 256; ++i) {
            std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
            for (int bit = 0; bit < 8; ++bit)
                crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
            entries[i] = crc;
        }
    }
};
constexpr CrcTable crcTable;

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// name must be a NUL-terminated string. Only its first 8 bytes are copied, so the writes stop at
// f[12].
CanFrame nameFrame(std::uint8_t command, const char* name, std::uint16_t hash) {
    CanFrame f;
    f[1] = command;
    f[2] = static_cast<std::uint8_t>(hash >> 8);
    f[3] = static_cast<std::uint8_t>(hash & 0xFF);
    f[4] = 8;
    const std::size_t n = std::min<std::size_t>(std::strlen(name), 8);
    for (std::size_t i = 0; i < n; ++i)
        f[5 + i] = static_cast<std::uint8_t>(name[i]);
    return f;
}

} // namespace

// The top byte of the CRC, XORed with the next data byte, picks the table entry. Passing an
// earlier result as crc gives the same value as one call over the joined bytes.
std::uint16_t Crc16Ccitt(const std::uint8_t* data, std::size_t size, std::uint16_t crc) {
    for (std::size_t i = 0; i < size; ++i)
        crc = static_cast<std::uint16_t>((crc << 8) ^
                                         crcTable.entries[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

CanFrame BuildConfigRequest(const char* name) {
    return nameFrame(Command::ConfigData, name, 0x0300);
}

ConfigStreamReader::ConfigStreamReader(const char* file)
    : m_file(file, static_cast<qsizetype>(std::min<std::size_t>(std::strlen(file), 8))) {}

void ConfigStreamReader::feed(const std::uint8_t* data, std::size_t size) {
    while (size > 0 && !done()) {
        // Takes no more than the current frame still lacks. The rest of a frame cut off at the end
        // of this call waits in m_pending for the next one.
        const std::size_t n = std::min(size, FrameSize - m_pendingSize);
        std::memcpy(m_pending + m_pendingSize, data, n);
        m_pendingSize += n;
        data += n;
        size -= n;
        if (m_pendingSize == FrameSize) {
            // Reset before take(), so the next frame starts at the front of m_pending whatever
            // becomes of this one.
            m_pendingSize = 0;
            CanFrame frame;
            for (std::size_t i = 0; i < FrameSize; ++i)
                frame[i] = m_pending[i];
            ++m_framesSeen;
            take(frame);
        }
    }
}

void ConfigStreamReader::take(const CanFrame& f) {
    // The command code spans byte 0's low bit and byte 1: both must be ours.
    if ((f[0] & 0x01) != 0)
        return;
    if (f.command() == Report::ConfigData) {
        // A DLC below the name's length can't hold it, and one above 8 would reach past the data
        // bytes. A repeated acknowledgement is ignored, so it doesn't count as progress.
        if (m_acknowledged || f.dlc() < m_file.size() || f.dlc() > 8)
            return;
        for (qsizetype i = 0; i < m_file.size(); ++i)
            if (f[5 + static_cast<std::size_t>(i)] != static_cast<std::uint8_t>(m_file[i]))
                return;
        // Whatever follows the name up to the DLC must be padding.
        for (std::size_t i = 5 + static_cast<std::size_t>(m_file.size()); i < 5u + f.dlc(); ++i)
            if (f[i] != 0)
                return;
        m_acknowledged = true;
        ++m_progress;
        return;
    }
    if (f.command() != Command::ConfigStream || !m_acknowledged)
        return;
    if (!m_headerSeen) {
        // The DLC alone tells a header from data: 6 or 7 here, 8 for the frames after it.
        if (f.dlc() != 6 && f.dlc() != 7)
            return; // data of another stream
        m_headerSeen = true;
        ++m_progress;
        m_length = bigEndian32(f.data() + 5);
        m_crc = static_cast<std::uint16_t>(f[9] << 8 | f[10]);
        // Tested before the reserve below, so an excessive length costs no memory.
        if (m_length > MaxConfigLength) {
            m_fault = Fault::TooLong;
            return;
        }
        // Rounds up to whole frames of 8 bytes: 13 gives 20 / 8 * 8 = 16, and 16 stays 16.
        m_expected = (std::size_t{m_length} + 7) / 8 * 8;
        // Once, so the storage never grows beyond what the header announced.
        m_payload.reserve(static_cast<qsizetype>(m_expected));
    } else {
        if (f.dlc() != 8)
            return;
        ++m_progress;
        m_payload.append(reinterpret_cast<const char*>(f.data() + 5), 8);
        // The first data frame already brings the 4 size bytes, so an oversized payload ends the
        // stream there instead of after the full transfer.
        if (declaredSizeKnown() && declaredSize() > MaxConfigUncompressed) {
            m_fault = Fault::TooLarge;
            return;
        }
    }
    // Also reached right after the header: a length of 0 expects no data, and the CRC of nothing
    // is its start value, 0xFFFF.
    if (static_cast<std::size_t>(m_payload.size()) >= m_expected) {
        if (Crc16Ccitt(m_payload) != m_crc) {
            m_fault = Fault::CrcMismatch;
            return;
        }
        // The CRC covers the padding, so the payload is split only after the check, and the tail
        // is copied before truncate() drops it.
        m_padding = m_payload.mid(static_cast<qsizetype>(m_length));
        m_payload.truncate(static_cast<qsizetype>(m_length));
        m_complete = true;
    }
}

std::uint32_t ConfigStreamReader::declaredSize() const {
    return declaredSizeKnown()
               ? bigEndian32(reinterpret_cast<const std::uint8_t*>(m_payload.data()))
               : 0;
}

InflateResult InflatePayload(const QByteArray& payload, QByteArray& out) {
    out.clear();
    if (payload.size() < 4)
        return InflateResult::Broken;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(payload.constData());
    const std::uint32_t declared = bigEndian32(bytes);
    if (declared > MaxConfigUncompressed)
        return InflateResult::TooLarge;

    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return InflateResult::Broken;
    QByteArray text(static_cast<qsizetype>(declared), Qt::Uninitialized);
    z.next_in = const_cast<Bytef*>(bytes + 4);
    z.avail_in = static_cast<uInt>(payload.size() - 4);
    z.next_out = reinterpret_cast<Bytef*>(text.data());
    z.avail_out = static_cast<uInt>(declared);
    int r = inflate(&z, Z_FINISH);
    // With the output full, zlib may still have the end of the stream to read. One spare byte lets
    // it finish, and if that byte gets filled, the text is longer than declared.
    if (r != Z_STREAM_END && z.avail_out == 0 && r != Z_DATA_ERROR && r != Z_MEM_ERROR &&
        r != Z_NEED_DICT) {
        // The text is as long as declared: only the stream's end may follow, no more text.
        std::uint8_t more = 0;
        z.next_out = &more;
        z.avail_out = 1;
        r = inflate(&z, Z_FINISH);
        if (z.avail_out == 0)
            r = Z_BUF_ERROR; // it would inflate to more than declared
    }
    // The text starts uninitialized, so it is handed out only when total_out shows that every byte
    // was written.
    const bool whole = r == Z_STREAM_END && z.total_out == declared;
    inflateEnd(&z);
    if (!whole)
        return InflateResult::Broken;
    out = std::move(text);
    return InflateResult::Ok;
}

} // namespace velloran
