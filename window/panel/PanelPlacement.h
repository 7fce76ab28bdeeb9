// SPDX-License-Identifier: GPL-3.0-or-later
// Where the functions panel goes beside the main window, as plain geometry: the available area
// of the screen that holds the main window, the main window's frame and the panel's frame sizes
// in, the panel's frame and its number of columns out. No widget, no screen: the panel asks its
// screen and its window, and applies what this says.
#pragma once

#include <QRect>
#include <QSize>

namespace velloran {

// The panel's frame (its window with the system's border and title bar) as it would like to be
// with two columns of entries and with one.
struct PanelSizes {
    QSize twoColumns;
    QSize oneColumn;
};

struct PanelPlace {
    QRect frame;     // wholly inside the area (as far as the area is not empty)
    int columns = 2; // 2, or 1 where the area is narrower than two columns
    friend bool operator==(const PanelPlace&, const PanelPlace&) = default;
};

// Between the main window's frame and the panel's, when the panel goes beside it.
inline constexpr int PanelGap = 8;

// The panel with two columns, or one where the area is narrower than two; as wide as the area at
// most, and as high (its entries then scroll). Its top level with the window's top (moved into
// the area), and to the window's right, else to its left (PanelGap apart); where neither side
// has room, at the edge of the area that leaves the most of the window uncovered: the right or
// the left edge at that height, or the bottom or top edge below or above the window's left
// side, the first of these in that order when two leave the same.
PanelPlace PlacePanel(const QRect& area, const QRect& window, const PanelSizes& sizes);

} // namespace velloran
