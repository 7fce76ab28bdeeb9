// SPDX-License-Identifier: GPL-3.0-or-later
// The reader of SVG path data on any bytes: it never crashes; what it makes stays within its
// limits (no point further than kCoordinateLimit, no more elements than its segment limit
// allows, every number finite); the path, written back as path data with every number in full,
// reads again whole into the same path; and it fills into an image like an icon.
#include "SvgPath.h"

#include <QByteArray>
#include <QImage>
#include <QList>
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

// The path's elements, a move directly followed by another left out (QPainterPath starts a new
// subpath after a close with a move of its own, even when the subpath is only a move).
QList<QPainterPath::Element> Elements(const QPainterPath& path) {
    QList<QPainterPath::Element> elements;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.type == QPainterPath::MoveToElement && !elements.isEmpty() &&
            elements.last().type == QPainterPath::MoveToElement)
            elements.removeLast();
        elements.append(e);
    }
    return elements;
}

// The elements as path data: M, L and C with absolute coordinates (a quadratic comes out of
// QPainterPath as a cubic already).
QByteArray Written(const QList<QPainterPath::Element>& elements) {
    QByteArray text;
    for (const QPainterPath::Element& e : elements) {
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

    const QList<QPainterPath::Element> elements = Elements(path);
    const PathData again = ReadPathData(Written(elements));
    if (!again.complete)
        Fail("its own path, written back, does not read whole", data, size);
    const QList<QPainterPath::Element> elementsAgain = Elements(again.path);
    if (elementsAgain.size() != elements.size())
        Fail("its own path, written back, reads with another number of elements", data, size);
    for (qsizetype i = 0; i < elements.size(); ++i) {
        const QPainterPath::Element& a = elements[i];
        const QPainterPath::Element& b = elementsAgain[i];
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
