// SPDX-License-Identifier: GPL-3.0-or-later
// The unit's side of a file sent over TCP: the payload deflated as the unit stores it, the
// stream of frames that carries it, and the acknowledgement of the request. The simulated unit
// serves its list with these, and the tests of the reader make their streams with them.
#pragma once

#include "CanFrame.h"

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace velloran {

// text -> its 4-byte big-endian size + a zlib stream (what InflatePayload reads).
QByteArray DeflatePayload(const QByteArray& text, int level = 6);
// The frames the unit sends for a payload: the header (DLC 6, or 7 with one more byte) and the
// data frames, the last one padded with zero bytes; the CRC is the right one. hash: bytes 2..3.
std::vector<CanFrame> BuildConfigStream(const QByteArray& payload, std::uint16_t hash,
                                        bool dlc7 = false);
// The unit's acknowledgement of BuildConfigRequest(name): the request's frame with the response
// bit, the name as data.
CanFrame BuildConfigAcknowledgement(const char* name, std::uint16_t hash);

} // namespace velloran
