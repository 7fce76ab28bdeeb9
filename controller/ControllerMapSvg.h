// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures of the controller map (docs/controller-map.svg in English,
// docs/controller-map.fr.svg in French), made from the map itself: the drawing places each
// control, the captions come from ControllerMap.h. The layout is exposed so that a test can
// check it (one caption per row, no two leader lines crossing).
#pragma once

#include "ControllerMap.h"

#include <string>
#include <vector>

namespace velloran::pad::svg {

enum class Language { English, French };

enum class Anchor : std::uint8_t { Start, End }; // the caption's text starts or ends at textX

// A caption and the leader line from the control to it.
struct Leader {
    const Row* row;
    Anchor anchor;
    int fromX, fromY; // on the control
    int toX, toY;     // next to the caption
    int textX, textY; // the caption's anchor (its first line; the second is below)
};

// Every row of the map with a place on the drawing, in drawing order.
std::vector<Leader> Layout();

// The whole picture.
std::string Picture(Language language);

} // namespace velloran::pad::svg
