// SPDX-License-Identifier: GPL-3.0-or-later
#include "FunctionKinds.h"

namespace velloran {

namespace {
struct KindName {
    int kind;
    const char* name; // UTF-8
};

// The kinds whose meaning is settled; 50..81 are the plain numbered keys, handled apart.
constexpr KindName kKindNames[] = {
    {1, "Feux"},
    {2, "Éclairage intérieur"},
    {3, "Feux arrière"},
    {4, "Feux de route"},
    {5, "Bruitages"},
    {6, "Pantographe"},
    {7, "Générateur de fumée"},
    {8, "Mode manœuvre"},
    {9, "Attelage télécommandé, des deux côtés"},
    {10, "Klaxon"},
    {11, "Sifflet du chef de train"},
    {12, "Sifflet"},
    {13, "Cloche"},
    {14, "Gauche / droite"},
    {15, "Monter / descendre"},
    {16, "Tourner à gauche"},
    {18, "Temporisation d'accélération et de freinage"},
    {20, "Crissement des freins"},
    {22, "Groupe électrogène"},
    {23, "Bruit de roulement"},
    {26, "Pelletage du charbon"},
    {32, "Éclairage intérieur (second)"},
    {36, "Secouage de la grille"},
    {37, "Joints de rails"},
    {41, "Éclairage de la cabine arrière"},
    {42, "Éclairage de la cabine avant"},
    {43, "Attelage"},
    {44, "Choc des tampons"},
    {47, "Feu clignotant"},
    {48, "Éclairage de la cabine"},
    {82, "Attelage télécommandé arrière"},
    {83, "Attelage télécommandé avant"},
    {84, "Pantographe arrière"},
    {85, "Pantographe avant"},
    {90, "Éclairage du mécanisme"},
    {91, "Purge des cylindres"},
    {94, "Monter"},
    {96, "Gauche"},
};

constexpr int FirstNumberedKey = 50; // "F0"
constexpr int LastNumberedKey = 81;  // "F31"
} // namespace

QString FunctionKindText(const LocomotiveFunction& function) {
    if (function.kind == 0)
        return {};
    QString text;
    if (function.kind >= FirstNumberedKey && function.kind <= LastNumberedKey)
        text = QStringLiteral("Touche F%1").arg(function.kind - FirstNumberedKey);
    for (const KindName& entry : kKindNames) {
        if (entry.kind == function.kind)
            text = QString::fromUtf8(entry.name);
    }
    if (text.isEmpty())
        text = QStringLiteral("Fonction, type %1").arg(function.kind);
    if (function.momentary)
        text += QStringLiteral(" (momentanée)");
    else if (function.duration > 0)
        text += QStringLiteral(" (temporisée, %1 s)").arg(function.duration);
    return text;
}

} // namespace velloran
