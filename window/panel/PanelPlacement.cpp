// SPDX-License-Identifier: GPL-3.0-or-later
#include "PanelPlacement.h"

#include <algorithm>
#include <array>

namespace velloran {

namespace {
// The first position from `from` at which `length` fits before `end` (from `start` on); `start`
// when it fits nowhere.
int Into(int from, int length, int start, int end) {
    // The outer max wins when the length is too great: from 30, length 120, between 0 and 100
    // gives min(30, -20) = -20, then 0, so the overflow falls past the end.
    return std::max(start, std::min(from, end - length));
}

qint64 Covered(const QRect& panel, const QRect& window) {
    const QRect both = panel.intersected(window);
    // One factor is widened before the product, so a large overlap is multiplied in 64 bits.
    return both.isEmpty() ? 0 : qint64(both.width()) * both.height();
}
} // namespace

PanelPlace PlacePanel(const QRect& area, const QRect& window, const PanelSizes& sizes) {
    PanelPlace place;
    place.columns = area.width() >= sizes.twoColumns.width() ? 2 : 1;
    const QSize wanted = place.columns == 2 ? sizes.twoColumns : sizes.oneColumn;
    const int width = std::max(0, std::min(wanted.width(), area.width()));
    const int height = std::max(0, std::min(wanted.height(), area.height()));
    // QRect's right() and bottom() are the last pixel inside: these are the first outside.
    const int areaRight = area.x() + area.width();
    const int areaBottom = area.y() + area.height();
    const int top = Into(window.y(), height, area.y(), areaBottom);

    const int right = window.x() + window.width() + PanelGap;
    const int left = window.x() - PanelGap - width;
    // The first test fails when the window lies so far left of the area that the place beside it
    // would start outside. With a window at x 100, 800 wide, right is 908, so a panel 300 wide
    // needs an area reaching at least 1208.
    if (right >= area.x() && right + width <= areaRight) {
        place.frame = QRect(right, top, width, height);
        return place;
    }
    if (left >= area.x() && left + width <= areaRight) {
        place.frame = QRect(left, top, width, height);
        return place;
    }
    const int below = Into(window.x(), width, area.x(), areaRight);
    const std::array<QRect, 4> edges = {
        QRect(areaRight - width, top, width, height),
        QRect(area.x(), top, width, height),
        QRect(below, areaBottom - height, width, height),
        QRect(below, area.y(), width, height),
    };
    // min_element returns the first of equal minima, so the order of the array is the order of
    // preference.
    place.frame =
        *std::min_element(edges.begin(), edges.end(), [&](const QRect& a, const QRect& b) {
            return Covered(a, window) < Covered(b, window);
        });
    return place;
}

} // namespace velloran
