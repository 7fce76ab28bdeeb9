// SPDX-License-Identifier: GPL-3.0-or-later
// The icons of the functions' kinds: symbols of a public icon set (window/panel/icons/, with its
// licence), kept as SVG path data in the program's resources and drawn by a small reader of
// that path data (no SVG module needed). Nothing is read before the first icon is asked for.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace velloran {

// The icon of a function's kind (typ & 0x7F) in `colour`, `pixels` × `pixels` device-independent
// pixels (its pixmap has `pixels * devicePixelRatio` pixels a side and that ratio); a null pixmap
// when the kind has no icon (or is unknown, or `pixels` is not positive, or the pixmap would be
// more than 1024 pixels a side). Drawn anew at each call: keep the pixmap while it serves.
QPixmap FunctionIconPixmap(int kind, int pixels, const QColor& colour, qreal devicePixelRatio = 1);

// How many icons have been read from the resources so far: 0 until the first is asked for.
// (For the tests: the window reads none before its functions panel needs them.)
int FunctionIconsRead();

} // namespace velloran
