// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControllerMapSvg.h"

#include <string_view>
#include <tuple>

namespace velloran::pad::svg {

namespace {
// Where the drawing of the controller sits on the picture.
constexpr int OffsetX = 50;
constexpr int OffsetY = 40;

enum class Side : std::uint8_t { Left, Right, Top };
struct Place {
    std::string_view sdlName;
    Side side;
    int x, y; // where the leader line meets the control, on the drawing of the controller
};
// Where each control sits on the drawing; on each side the captions come in this order, from
// the top, so that no two leader lines cross. Back and Start point up to captions above.
constexpr Place Places[] = {
    {"lefttrigger", Side::Left, 330, 92},
    {"leftshoulder", Side::Left, 335, 128},
    {"lefty", Side::Left, 322, 228},
    {"leftstick", Side::Left, 340, 242},
    {"dpup", Side::Left, 390, 302},
    {"dpleft", Side::Left, 368, 320},
    {"dpdown", Side::Left, 390, 340},
    {"righttrigger", Side::Right, 570, 92},
    {"rightshoulder", Side::Right, 565, 128},
    {"y", Side::Right, 560, 196},
    {"b", Side::Right, 594, 230},
    {"x", Side::Right, 526, 230},
    {"a", Side::Right, 560, 264},
    {"righty", Side::Right, 510, 284},
    {"rightstick", Side::Right, 510, 300},
    {"dpright", Side::Right, 412, 320},
    {"back", Side::Top, 418, 222},
    {"start", Side::Top, 482, 222},
};
// The captions' columns and rows.
constexpr int LeftTextX = 290;
constexpr int RightTextX = 712;
constexpr int FirstRowY = 120;
constexpr int RowStep = 46;
constexpr int TopTextY = 76;
constexpr int TopGap = 22; // between the centre of the picture and a top caption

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

std::string num(int n) {
    return std::to_string(n);
}
} // namespace

std::vector<Leader> Layout() {
    std::vector<Leader> leaders;
    int leftIndex = 0;
    int rightIndex = 0;
    for (const Place& place : Places) {
        const Row* row = rowNamed(place.sdlName);
        if (!row)
            continue;
        Leader l{};
        l.row = row;
        l.fromX = place.x + OffsetX;
        l.fromY = place.y + OffsetY;
        switch (place.side) {
        case Side::Left:
            l.anchor = Anchor::End;
            l.textX = LeftTextX;
            l.textY = FirstRowY + leftIndex++ * RowStep;
            l.toX = l.textX + 10;
            l.toY = l.textY - 4;
            break;
        case Side::Right:
            l.anchor = Anchor::Start;
            l.textX = RightTextX;
            l.textY = FirstRowY + rightIndex++ * RowStep;
            l.toX = l.textX - 10;
            l.toY = l.textY - 4;
            break;
        case Side::Top: {
            // Straight up, the caption beside the line on the outer side.
            const bool leftHalf = l.fromX < 500;
            l.anchor = leftHalf ? Anchor::End : Anchor::Start;
            l.textX = leftHalf ? 500 - TopGap : 500 + TopGap;
            l.textY = TopTextY;
            l.toX = l.fromX;
            l.toY = l.textY + 14;
            break;
        }
        }
        leaders.push_back(l);
    }
    return leaders;
}

std::string Picture(Language language) {
    const bool fr = language == Language::French;
    std::string svg;
    auto add = [&svg](const std::string& s) { svg += s + "\n"; };
    add(R"(<?xml version="1.0" encoding="UTF-8"?>)");
    add("<!-- SPDX-License-Identifier: GPL-3.0-or-later -->");
    add("<!-- Made by velloran-controller-map from controller/ControllerMap.h: do not edit. -->");
    add(std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" xml:lang=")") + (fr ? "fr" : "en") +
        R"(" width="1000" height="600" viewBox="0 0 1000 600")"
        R"( font-family="DejaVu Sans, Tahoma, sans-serif" font-size="13">)");
    add(R"(<rect width="1000" height="600" fill="#ffffff"/>)");
    add(std::string(R"(<text x="500" y="32" text-anchor="middle" font-size="18" )"
                    R"(font-weight="bold">)") +
        (fr ? "Velloran Commande Loc : la manette de jeu"
            : "Velloran Commande Loc: the game controller") +
        "</text>");
    // The controller.
    add("<g transform=\"translate(" + num(OffsetX) + "," + num(OffsetY) + ")\">");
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
        add("<circle cx=\"" + num(x) + "\" cy=\"" + num(y) + "\" r=\"14\" fill=\"" + fill + "\"/>");
        add("<text x=\"" + num(x) + "\" y=\"" + num(y + 5) + "\" stroke=\"none\">" + name +
            "</text>");
    }
    add("</g>");
    add("</g>");
    // The captions, one per row of the map, with a leader line to the control.
    add(R"(<g stroke="#707070" stroke-width="1" fill="none">)");
    std::string captions;
    for (const Leader& l : Layout()) {
        add("<polyline points=\"" + num(l.fromX) + "," + num(l.fromY) + " " + num(l.toX) + "," +
            num(l.toY) + "\"/>");
        const Text& text = fr ? l.row->fr : l.row->en;
        const std::string anchor = l.anchor == Anchor::End ? "end" : "start";
        captions += "<text x=\"" + num(l.textX) + "\" y=\"" + num(l.textY - 8) +
                    "\" text-anchor=\"" + anchor + "\" font-weight=\"bold\">" +
                    escaped(text.control) + "</text>\n";
        captions += "<text x=\"" + num(l.textX) + "\" y=\"" + num(l.textY + 8) +
                    "\" text-anchor=\"" + anchor + "\">" + escaped(text.actsAs) + "</text>\n";
    }
    add("</g>");
    svg += captions;
    const char* const notes[2][3] = {
        {"Everything but Back / Select / Share and R3 acts only while the window is active, and "
         "nothing while an error box is open.",
         "The stick acts once it has been back in its dead zone; D-pad up and down repeat while "
         "held.",
         "D-pad left and right act once the unit's locomotive list has been read (F2)."},
        {"Tout sauf Back / Select / Share et R3 n'agit que fenêtre active, et rien tant "
         "qu'une boîte d'erreur est ouverte.",
         "Le stick agit une fois revenu dans sa zone morte ; la croix haut et bas se répète tant "
         "qu'on appuie.",
         "La croix gauche et droite agit une fois la liste des locomotives de la centrale lue "
         "(F2)."}};
    for (int i = 0; i < 3; ++i)
        add("<text x=\"500\" y=\"" + num(540 + 20 * i) + "\" text-anchor=\"middle\">" +
            escaped(notes[fr ? 1 : 0][i]) + "</text>");
    add("</svg>");
    return svg;
}

} // namespace velloran::pad::svg
