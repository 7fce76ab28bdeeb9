// SPDX-License-Identifier: GPL-3.0-or-later
// One of the central unit's files as it comes over TCP: the request for it, the stream of frames
// that carries it (reassembled from the bytes of the connection, however they are split), its
// CRC, and its compressed payload inflated within fixed limits. Plain code on bytes: no socket.
//
// The stream: the unit acknowledges the request (byte 1 = 0x41, the file's name as data), then
// sends command 0x21 frames (byte 1 = 0x42): a header of DLC 6 (or 7, one byte more) with the
// length in bytes (bytes 5..8) and the CRC (bytes 9..10), both big-endian, then data frames of
// DLC 8 until the length rounded up to a multiple of 8 has come. Every other frame (the unit
// copies its bus traffic into the connection) is ignored, and no frame's hash is checked.
#pragma once

#include "CanFrame.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

namespace velloran {

// The largest stream length accepted (compressed bytes and their 4-byte size), and the largest
// uncompressed size: anything announced above these is refused before anything is allocated.
inline constexpr std::uint32_t MaxConfigLength = 1u << 20;        // 1 MiB
inline constexpr std::uint32_t MaxConfigUncompressed = 16u << 20; // 16 MiB

// CRC-16 CCITT: polynomial 0x1021, no reflection, no final XOR; start 0xFFFF, or the CRC of
// the bytes before these to go on with it.
std::uint16_t Crc16Ccitt(const std::uint8_t* data, std::size_t size, std::uint16_t crc = 0xFFFF);
inline std::uint16_t Crc16Ccitt(const QByteArray& bytes) {
    return Crc16Ccitt(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                      static_cast<std::size_t>(bytes.size()));
}

// The request for a file: command 0x20, hash 03 00, DLC 8, the name ("loks" for the
// locomotives; at most 8 bytes) padded with zero bytes.
CanFrame BuildConfigRequest(const char* name);
inline constexpr char LocomotivesFile[] = "loks";

// Reads the frames of one stream out of the bytes of a connection.
class ConfigStreamReader {
public:
    enum class Fault {
        None,
        TooLong,     // the header announces more than MaxConfigLength bytes
        TooLarge,    // the payload announces more than MaxConfigUncompressed bytes
        CrcMismatch, // the whole stream came, and its CRC is not the header's
    };

    // file: the name asked for (the acknowledgement is recognised by it).
    explicit ConfigStreamReader(const char* file = LocomotivesFile);

    // Takes the next bytes of the connection, any number. Frames after the stream's end or after
    // a fault are not looked at.
    void feed(const std::uint8_t* data, std::size_t size);
    void feed(const QByteArray& bytes) {
        feed(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
             static_cast<std::size_t>(bytes.size()));
    }

    bool acknowledged() const { return m_acknowledged; }
    bool headerSeen() const { return m_headerSeen; }
    // The whole stream came and its CRC matches: payload() is complete.
    bool complete() const { return m_complete; }
    Fault fault() const { return m_fault; }
    bool done() const { return m_complete || m_fault != Fault::None; }

    // Counts the frames of this stream taken so far (acknowledgement, header, data): it grows
    // only when the stream moves on, not with the other frames of the connection.
    std::size_t progress() const { return m_progress; }
    std::size_t framesSeen() const { return m_framesSeen; } // every whole frame, ignored ones too

    // From the header (0 before it).
    std::uint32_t length() const { return m_length; }
    std::uint16_t crc() const { return m_crc; }
    // The data bytes so far, padding included until complete(); then exactly length() bytes.
    const QByteArray& payload() const { return m_payload; }
    // Once complete: the padding that came after the payload (its CRC counts it too).
    const QByteArray& padding() const { return m_padding; }
    // The uncompressed size the payload announces (its first 4 bytes, big-endian), once known.
    bool declaredSizeKnown() const { return m_payload.size() >= 4; }
    std::uint32_t declaredSize() const;

private:
    void take(const CanFrame& frame);

    QByteArray m_file;
    std::uint8_t m_pending[FrameSize]{};
    std::size_t m_pendingSize = 0;
    bool m_acknowledged = false;
    bool m_headerSeen = false;
    bool m_complete = false;
    Fault m_fault = Fault::None;
    std::size_t m_progress = 0;
    std::size_t m_framesSeen = 0;
    std::uint32_t m_length = 0;
    std::uint16_t m_crc = 0;
    std::size_t m_expected = 0; // data bytes to come in all: the length rounded up to 8
    QByteArray m_payload;
    QByteArray m_padding;
};

// Inflates a payload (the 4-byte big-endian uncompressed size, then a zlib stream) into out.
// Refuses a declared size above MaxConfigUncompressed before allocating anything, and a stream
// that does not inflate to exactly its declared size (shorter, longer, or broken); never
// allocates more than the declared size for the text. out is empty unless the result is Ok.
enum class InflateResult { Ok, TooLarge, Broken };
InflateResult InflatePayload(const QByteArray& payload, QByteArray& out);

} // namespace velloran
