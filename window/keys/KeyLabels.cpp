// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyLabels.h"

namespace velloran {

namespace {
// clang-format off
constexpr PrintedKey kUsPrinted[] = {
    {41, u"`", u"~"}, {2, u"1", u"!"}, {3, u"2", u"@"}, {4, u"3", u"#"}, {5, u"4", u"$"},
    {6, u"5", u"%"}, {7, u"6", u"^"}, {8, u"7", u"&"}, {9, u"8", u"*"}, {10, u"9", u"("},
    {11, u"0", u")"}, {12, u"-", u"_"}, {13, u"=", u"+"},
    {16, u"Q", u""}, {17, u"W", u""}, {18, u"E", u""}, {19, u"R", u""}, {20, u"T", u""},
    {21, u"Y", u""}, {22, u"U", u""}, {23, u"I", u""}, {24, u"O", u""}, {25, u"P", u""},
    {26, u"[", u"{"}, {27, u"]", u"}"}, {43, u"\\", u"|"},
    {30, u"A", u""}, {31, u"S", u""}, {32, u"D", u""}, {33, u"F", u""}, {34, u"G", u""},
    {35, u"H", u""}, {36, u"J", u""}, {37, u"K", u""}, {38, u"L", u""}, {39, u";", u":"},
    {40, u"'", u"\""},
    {44, u"Z", u""}, {45, u"X", u""}, {46, u"C", u""}, {47, u"V", u""}, {48, u"B", u""},
    {49, u"N", u""}, {50, u"M", u""}, {51, u",", u"<"}, {52, u".", u">"}, {53, u"/", u"?"},
};
// Position, not character, is the key that links the two layouts: scan code 16 reads Q on the US
// table and A here. The digit row carries its digits in the Shift column, and scan code 86 has an
// entry only in this table.
constexpr PrintedKey kFrPrinted[] = {
    {41, u"²", u""}, {2, u"&", u"1"}, {3, u"é", u"2"}, {4, u"\"", u"3"}, {5, u"'", u"4"},
    {6, u"(", u"5"}, {7, u"-", u"6"}, {8, u"è", u"7"}, {9, u"_", u"8"}, {10, u"ç", u"9"},
    {11, u"à", u"0"}, {12, u")", u"°"}, {13, u"=", u"+"},
    {16, u"A", u""}, {17, u"Z", u""}, {18, u"E", u""}, {19, u"R", u""}, {20, u"T", u""},
    {21, u"Y", u""}, {22, u"U", u""}, {23, u"I", u""}, {24, u"O", u""}, {25, u"P", u""},
    {26, u"^", u"¨"}, {27, u"$", u"£"}, {43, u"*", u"µ"},
    {30, u"Q", u""}, {31, u"S", u""}, {32, u"D", u""}, {33, u"F", u""}, {34, u"G", u""},
    {35, u"H", u""}, {36, u"J", u""}, {37, u"K", u""}, {38, u"L", u""}, {39, u"M", u""},
    {40, u"ù", u"%"}, {86, u"<", u">"},
    {44, u"W", u""}, {45, u"X", u""}, {46, u"C", u""}, {47, u"V", u""}, {48, u"B", u""},
    {49, u"N", u""}, {50, u",", u"?"}, {51, u";", u"."}, {52, u":", u"/"}, {53, u"!", u"§"},
};
// clang-format on
} // namespace

// The span views a static table, so it stays valid for the whole run of the program. Every layout
// other than Fr gets the US keys.
std::span<const PrintedKey> PrintedKeys(KeyboardLayout layout) {
    if (layout == KeyboardLayout::Fr)
        return kFrPrinted;
    return kUsPrinted;
}

// Searches linearly because the tables follow the printed rows, not ascending scan codes: 43 comes
// before 30. The returned pointer refers to the static table and outlives the call. Scan code 86
// finds "<" on Fr but gives nullptr on Us.
const PrintedKey* PrintedKeyOf(KeyboardLayout layout, int scanCode) {
    for (const PrintedKey& key : PrintedKeys(layout)) {
        if (key.scanCode == scanCode)
            return &key;
    }
    return nullptr;
}

} // namespace velloran
