// SPDX-License-Identifier: GPL-3.0-or-later
// A reader of SVG path data (the "d" attribute of a <path>) into a QPainterPath: the commands
// M m L l H h V v C c S s Q q T t A a Z z with their implicit repeats, numbers as SVG writes
// them ("1.5-2.3e-1.7" is three numbers), elliptical arcs turned into cubic Béziers as the SVG
// implementation notes describe. Enough to draw the icons of window/panel/icons/ without an SVG
// module (the Windows Qt has none).
//
// Any text is safe to read: as SVG renders a path "up to the command in error", the result is
// the path read before the first error, and the reading says whether it read everything. Also
// taken as errors: a number that is not finite, a point further than kCoordinateLimit from the
// origin (an icon is 24 units wide) and more than kSegmentLimit segments.
#pragma once

#include <QByteArrayView>
#include <QPainterPath>

namespace velloran::svg {

inline constexpr double kCoordinateLimit = 1e6;
inline constexpr int kSegmentLimit = 100000;

struct PathData {
    QPainterPath path;     // filled with the non-zero rule, as SVG's default fill-rule
    bool complete = false; // the whole text read without error (an empty text is complete)
};

PathData ReadPathData(QByteArrayView data);

// The value of the first "d" attribute of a <path> element in an SVG document; empty when there
// is none. Only what the icon set writes: d="..." in double quotes, no entities.
QByteArrayView PathDataOf(QByteArrayView svg);

} // namespace velloran::svg
