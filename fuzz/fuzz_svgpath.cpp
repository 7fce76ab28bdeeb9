// SPDX-License-Identifier: GPL-3.0-or-later
// The reader of SVG path data on any bytes: it never crashes; what it makes stays within its
// limits (no point further than kCoordinateLimit, no more elements than its segment limit
// allows, every number finite); the path, written back as path data with every number in full,
// reads again whole into the same path; and it fills into an image like an icon.
#include "SvgPath.h"

#include <QByteArray>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Fail(const char* what, const std::uint8_t* data, std::size_t size) {
    std::fprintf(stderr, "fuzz_svgpath: %s on %zu bytes: %.*s\n", what, size,
                 static_cast<int>(size < 400 ? size : 400), reinterpret_cast<const char*>(data));
    std::abort();
}

QByteArray Number(double v) {
    return QByteArray::number(v, 'g', 17);
}

// The path as path data: M, L and C with absolute coordinates (a quadratic comes out of
// QPainterPath as a cubic already).
QByteArray Written(const QPainterPath& path) {
    QByteArray text;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            text += 'M';
            break;
        case QPainterPath::LineToElement:
            text += 'L';
            break;
        case QPainterPath::CurveToElement:
            text += 'C';
            break;
        case QPainterPath::CurveToDataElement:
            text += ' ';
            break;
        }
        text += Number(e.x) + ' ' + Number(e.y);
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velloran::svg;
    const QByteArrayView input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const PathData read = ReadPathData(input);
    const QPainterPath& path = read.path;
    // A segment is at most one element (a cubic: three) but an arc's pieces, which count too;
    // every M of a run of them may add one more.
    if (path.elementCount() > 3 * 2 * kSegmentLimit + 1)
        Fail("too many elements", data, size);
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (!(std::abs(e.x) <= kCoordinateLimit && std::abs(e.y) <= kCoordinateLimit))
            Fail("a point beyond the limit", data, size);
    }
    if (path.fillRule() != Qt::WindingFill)
        Fail("not the non-zero fill rule", data, size);

    const QByteArray written = Written(path);
    const PathData again = ReadPathData(written);
    if (!again.complete)
        Fail("its own path, written back, does not read whole", data, size);
    if (again.path.elementCount() != path.elementCount())
        Fail("its own path, written back, reads with another number of elements", data, size);
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element a = path.elementAt(i);
        const QPainterPath::Element b = again.path.elementAt(i);
        if (a.type != b.type || a.x != b.x || a.y != b.y)
            Fail("its own path, written back, reads into another path", data, size);
    }

    // Filled as an icon is (24 units into 48 pixels).
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(2, 2);
    painter.fillPath(path, Qt::black);
    return 0;
}
