// SPDX-License-Identifier: GPL-3.0-or-later
#include "FunctionIcons.h"

#include "FunctionKinds.h"

namespace velloran {

// Gives a null pixmap whatever the kind, size, colour or ratio, so isNull() holds for each result.
QPixmap FunctionIconPixmap(int kind, int pixels, const QColor& colour, qreal devicePixelRatio) {
    Q_UNUSED(kind);
    Q_UNUSED(pixels);
    Q_UNUSED(colour);
    Q_UNUSED(devicePixelRatio);
    return {};
}

} // namespace velloran
