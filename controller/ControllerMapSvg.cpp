// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the picture of the controller map (docs/controller-map.svg) from the map itself:
//   velloran-controller-map [FILE]   (standard output without FILE)
// The drawing places each control; the captions come from ControllerMap.h.
#include "ControllerMap.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <tuple>

namespace {
using velloran::pad::Map;
using velloran::pad::Row;

struct Place {
    std::string_view sdlName;
    bool left; // caption on the left of the controller
    int x, y;  // where the leader line meets the control
};
// Where each control sits on the drawing.
constexpr Place Places[] = {
    {"lefttrigger", true, 330, 92},   {"leftshoulder", true, 335, 128},
    {"lefty", true, 322, 228},        {"leftstick", true, 340, 242},
    {"dpup", true, 390, 302},         {"dpdown", true, 390, 340},
    {"dpleft", true, 368, 320},       {"back", true, 418, 222},
    {"righttrigger", false, 570, 92}, {"rightshoulder", false, 565, 128},
    {"y", false, 560, 196},           {"b", false, 594, 230},
    {"x", false, 526, 230},           {"a", false, 560, 264},
    {"start", false, 482, 222},       {"dpright", false, 412, 320},
};

std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

const Row* rowNamed(std::string_view name) {
    for (const Row& row : Map)
        if (row.sdlName == name)
            return &row;
    return nullptr;
}
} // namespace

int main(int argc, char** argv) {
    std::string svg;
    auto add = [&svg](const std::string& s) { svg += s + "\n"; };
    add(R"(<?xml version="1.0" encoding="UTF-8"?>)");
    add("<!-- SPDX-License-Identifier: GPL-3.0-or-later -->");
    add("<!-- Made by velloran-controller-map from controller/ControllerMap.h: do not edit. -->");
    add(R"(<svg xmlns="http://www.w3.org/2000/svg" width="900" height="500" viewBox="0 0 900 500")"
        R"( font-family="DejaVu Sans, Tahoma, sans-serif" font-size="13">)");
    add(R"(<rect width="900" height="500" fill="#ffffff"/>)");
    add(R"(<text x="450" y="32" text-anchor="middle" font-size="18" font-weight="bold">)"
        "Velloran Commande Loc: the game controller</text>");
    // The controller.
    add(R"(<g fill="#e8e8e8" stroke="#404040" stroke-width="2">)");
    add(R"(<rect x="300" y="80" width="60" height="24" rx="8"/>)");
    add(R"(<rect x="540" y="80" width="60" height="24" rx="8"/>)");
    add(R"(<rect x="295" y="116" width="80" height="20" rx="8"/>)");
    add(R"(<rect x="525" y="116" width="80" height="20" rx="8"/>)");
    add(R"(<path d="M 300 150 Q 450 120 600 150 Q 680 170 690 300 Q 700 400 630 400 )"
        R"(Q 590 400 560 340 L 340 340 Q 310 400 270 400 Q 200 400 210 300 Q 220 170 300 150 Z"/>)");
    add("</g>");
    add(R"(<g fill="#c8c8c8" stroke="#404040" stroke-width="2">)");
    add(R"(<circle cx="340" cy="228" r="30"/>)");
    add(R"(<circle cx="340" cy="228" r="14" fill="#a0a0a0"/>)");
    add(R"(<path d="M 380 290 h 20 v 20 h 20 v 20 h -20 v 20 h -20 v -20 h -20 v -20 h 20 Z"/>)");
    add(R"(<circle cx="510" cy="300" r="24"/>)");
    add(R"(<rect x="406" y="214" width="24" height="14" rx="7"/>)");
    add(R"(<rect x="470" y="214" width="24" height="14" rx="7"/>)");
    add("</g>");
    add(R"(<g stroke="#404040" stroke-width="2" font-weight="bold" text-anchor="middle">)");
    for (auto [name, x, y, fill] :
         {std::tuple{"A", 560, 264, "#8fd18f"}, std::tuple{"B", 594, 230, "#e89090"},
          std::tuple{"X", 526, 230, "#90b0e8"}, std::tuple{"Y", 560, 196, "#e8d890"}}) {
        add("<circle cx=\"" + std::to_string(x) + "\" cy=\"" + std::to_string(y) +
            "\" r=\"14\" fill=\"" + fill + "\"/>");
        add("<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y + 5) +
            "\" stroke=\"none\">" + name + "</text>");
    }
    add("</g>");
    // The captions, one per row of the map, with a leader line to the control.
    int leftIndex = 0;
    int rightIndex = 0;
    add(R"(<g stroke="#707070" stroke-width="1" fill="none">)");
    std::string captions;
    for (const Place& place : Places) {
        const Row* row = rowNamed(place.sdlName);
        if (!row)
            continue;
        const int index = place.left ? leftIndex++ : rightIndex++;
        const int y = 80 + index * 46;
        const int tx = place.left ? 240 : 662;
        add("<polyline points=\"" + std::to_string(place.x) + "," + std::to_string(place.y) + " " +
            std::to_string(place.left ? tx + 10 : tx - 10) + "," + std::to_string(y - 4) + "\"/>");
        const std::string anchor = place.left ? "end" : "start";
        captions += "<text x=\"" + std::to_string(tx) + "\" y=\"" + std::to_string(y - 8) +
                    "\" text-anchor=\"" + anchor + "\" font-weight=\"bold\">" +
                    escaped(row->sdlName) + "</text>\n";
        captions += "<text x=\"" + std::to_string(tx) + "\" y=\"" + std::to_string(y + 8) +
                    "\" text-anchor=\"" + anchor + "\">" + escaped(row->actsAs) + "</text>\n";
    }
    add("</g>");
    svg += captions;
    add(R"(<text x="450" y="450" text-anchor="middle">Everything but back acts only while the )"
        "window is active, and nothing while an error box is open.</text>");
    add(R"(<text x="450" y="470" text-anchor="middle">The stick acts once it has been back in )"
        "its dead zone; the D-pad repeats while held.</text>");
    add("</svg>");

    if (argc > 1) {
        std::FILE* f = std::fopen(argv[1], "wb");
        if (!f || std::fwrite(svg.data(), 1, svg.size(), f) != svg.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "velloran-controller-map: cannot write %s\n", argv[1]);
            return 1;
        }
        return 0;
    }
    std::fwrite(svg.data(), 1, svg.size(), stdout);
    return 0;
}
