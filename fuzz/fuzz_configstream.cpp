// SPDX-License-Identifier: GPL-3.0-or-later
// The reassembly of a file's stream from a connection's bytes, and the capped inflate.
// The first byte chooses: even, the rest is a connection's bytes, fed in pieces whose sizes come
// from the second byte; odd, the rest is a payload for the inflate alone.
// Properties: the same bytes in any pieces give the same outcome; the stored data never exceeds
// what the header may announce (1 MiB, rounded up to a frame); a complete stream's CRC is the
// header's over its data and padding; an inflate that succeeds gives exactly the declared size,
// never above 16 MiB; nothing crashes (the sanitizers watch the rest).
#include "ConfigStream.h"
#include "LocomotiveList.h"

#include <cstdio>
#include <cstdlib>

using namespace velloran;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

void checkInflate(const QByteArray& payload) {
    QByteArray text;
    const InflateResult r = InflatePayload(payload, text);
    if (r != InflateResult::Ok) {
        if (!text.isEmpty())
            fail("a failed inflate left text");
        return;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(payload.constData());
    const std::uint32_t declared = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                                   (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
    if (declared > MaxConfigUncompressed || static_cast<std::uint32_t>(text.size()) != declared)
        fail("an inflate succeeded with another size than declared");
    LocomotiveList list;
    ParseLocomotiveList(text, list);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const bool inflateOnly = (data[0] & 1) != 0;
    const std::size_t piece = 1 + data[1] % 32;
    data += 2;
    size -= 2;
    if (inflateOnly) {
        checkInflate(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
        return 0;
    }

    ConfigStreamReader whole, pieces;
    whole.feed(data, size);
    for (std::size_t i = 0; i < size; i += piece)
        pieces.feed(data + i, std::min(piece, size - i));

    if (whole.complete() != pieces.complete() || whole.fault() != pieces.fault() ||
        whole.payload() != pieces.payload() || whole.progress() != pieces.progress())
        fail("the pieces changed the outcome");
    const std::size_t cap = (MaxConfigLength + 7) / 8 * 8;
    if (static_cast<std::size_t>(whole.payload().capacity()) > cap ||
        static_cast<std::size_t>(pieces.payload().capacity()) > cap)
        fail("more data stored than a header may announce");
    if (whole.complete()) {
        if (whole.fault() != ConfigStreamReader::Fault::None)
            fail("complete with a fault");
        if (static_cast<std::uint32_t>(whole.payload().size()) != whole.length() ||
            (whole.length() + whole.padding().size()) % 8 != 0 || whole.padding().size() >= 8)
            fail("complete with another length than the header's");
        if (Crc16Ccitt(whole.payload() + whole.padding()) != whole.crc())
            fail("complete without a matching CRC");
        checkInflate(whole.payload());
    }
    return 0;
}
