// SPDX-License-Identifier: GPL-3.0-or-later
#include "FunctionKinds.h"

#include <algorithm>
#include <iterator>

namespace velloran {

namespace {
// The kinds whose meaning is settled, by increasing kind; 50..81 are the plain numbered keys.
constexpr FunctionKindInfo kKinds[] = {
    {1, "Feux", "Head lights", nullptr},
    {2, "Éclairage intérieur", "Interior light", nullptr},
    {3, "Feux arrière", "Rear lights", nullptr},
    {4, "Feux de route", "High beam", nullptr},
    {5, "Bruitages", "Sound", nullptr},
    {6, "Pantographe", "Pantograph", nullptr},
    {7, "Générateur de fumée", "Smoke generator", nullptr},
    {8, "Mode manœuvre", "Shunting mode", nullptr},
    {9, "Attelage télécommandé, des deux côtés", "Remote coupler, both ends", nullptr},
    {10, "Klaxon", "Horn", nullptr},
    {11, "Sifflet du chef de train", "Guard's whistle", nullptr},
    {12, "Sifflet", "Whistle", nullptr},
    {13, "Cloche", "Bell", nullptr},
    {14, "Gauche / droite", "Left / right", nullptr},
    {15, "Monter / descendre", "Raise / lower", nullptr},
    {16, "Tourner à gauche", "Turn left", nullptr},
    {17, "Grue : inclinaison", "Crane: tilt", nullptr},
    {18, "Temporisation d'accélération et de freinage", "Acceleration and braking delay", nullptr},
    {19, "Pompe", "Pump", nullptr},
    {20, "Crissement des freins", "Brake squeal", nullptr},
    {21, "Crans de marche", "Notches", nullptr},
    {22, "Groupe électrogène", "Generator", nullptr},
    {23, "Bruit de roulement", "Running sound", nullptr},
    {24, "Prégraissage du moteur", "Engine pre-lubrication", nullptr},
    {25, "Annonce en gare", "Station announcement", nullptr},
    {26, "Pelletage du charbon", "Coal shovelling", nullptr},
    {27, "Portes", "Doors", nullptr},
    {28, "Fermeture des portes", "Door-closing sound", nullptr},
    {29, "Bruit du ventilateur", "Fan sound", nullptr},
    {30, "Ventilateur", "Fan", nullptr},
    {31, "Foyer", "Firebox", nullptr},
    {32, "Éclairage intérieur (second)", "Interior light (second)", nullptr},
    {33, "Lampes de table", "Table lamps", nullptr},
    {34, "Lampes de table", "Table lamps", nullptr},
    {35, "Lampes de table", "Table lamps", nullptr},
    {36, "Secouage de la grille", "Grate shaking", nullptr},
    {37, "Joints de rails", "Rail joints", nullptr},
    {38, "Éclairage du numéro", "Number-plate light", nullptr},
    {39, "Musique", "Background music", nullptr},
    {40, "Éclairage de la girouette", "Destination-board light", nullptr},
    {41, "Éclairage de la cabine arrière", "Rear cab light", nullptr},
    {42, "Éclairage de la cabine avant", "Front cab light", nullptr},
    {43, "Attelage", "Coupling", nullptr},
    {44, "Choc des tampons", "Buffer clash", nullptr},
    {45, "Voix, ambiance de gare", "Speech, station ambience", nullptr},
    {46, "Grue : crochet", "Crane: hook", nullptr},
    {47, "Feu clignotant", "Flashing light", nullptr},
    {48, "Éclairage de la cabine", "Cab light", nullptr},
    {49, "Injecteur", "Injector", nullptr},
    {50, "Touche F0", "Key F0", nullptr},
    {51, "Touche F1", "Key F1", nullptr},
    {52, "Touche F2", "Key F2", nullptr},
    {53, "Touche F3", "Key F3", nullptr},
    {54, "Touche F4", "Key F4", nullptr},
    {55, "Touche F5", "Key F5", nullptr},
    {56, "Touche F6", "Key F6", nullptr},
    {57, "Touche F7", "Key F7", nullptr},
    {58, "Touche F8", "Key F8", nullptr},
    {59, "Touche F9", "Key F9", nullptr},
    {60, "Touche F10", "Key F10", nullptr},
    {61, "Touche F11", "Key F11", nullptr},
    {62, "Touche F12", "Key F12", nullptr},
    {63, "Touche F13", "Key F13", nullptr},
    {64, "Touche F14", "Key F14", nullptr},
    {65, "Touche F15", "Key F15", nullptr},
    {66, "Touche F16", "Key F16", nullptr},
    {67, "Touche F17", "Key F17", nullptr},
    {68, "Touche F18", "Key F18", nullptr},
    {69, "Touche F19", "Key F19", nullptr},
    {70, "Touche F20", "Key F20", nullptr},
    {71, "Touche F21", "Key F21", nullptr},
    {72, "Touche F22", "Key F22", nullptr},
    {73, "Touche F23", "Key F23", nullptr},
    {74, "Touche F24", "Key F24", nullptr},
    {75, "Touche F25", "Key F25", nullptr},
    {76, "Touche F26", "Key F26", nullptr},
    {77, "Touche F27", "Key F27", nullptr},
    {78, "Touche F28", "Key F28", nullptr},
    {79, "Touche F29", "Key F29", nullptr},
    {80, "Touche F30", "Key F30", nullptr},
    {81, "Touche F31", "Key F31", nullptr},
    {82, "Attelage télécommandé arrière", "Rear remote coupler", nullptr},
    {83, "Attelage télécommandé avant", "Front remote coupler", nullptr},
    {84, "Pantographe arrière", "Rear pantograph", nullptr},
    {85, "Pantographe avant", "Front pantograph", nullptr},
    {86, "Feux de route arrière", "High beam, rear", nullptr},
    {87, "Feux de route avant", "High beam, front", nullptr},
    {88, "Touche de commutation", "Shift", nullptr},
    {89, "Pompe à vide", "Vacuum pump", nullptr},
    {90, "Éclairage du mécanisme", "Running-gear lights", nullptr},
    {91, "Purge des cylindres", "Cylinder blow-down", nullptr},
    {92, "Purge d'air", "Compressed-air release", nullptr},
    {93, "Grue", "Crane", nullptr},
    {94, "Monter", "Up", nullptr},
    {95, "Descendre", "Down", nullptr},
    {96, "Gauche", "Left", nullptr},
    {97, "Droite", "Right", nullptr},
    {98, "Tourner à droite", "Turn right", nullptr},
    {99, "Électroaimant", "Lifting magnet", nullptr},
    {100, "Autorisation de départ", "Departure clearance", nullptr},
    {101, "Bruit du pantographe", "Pantograph sound", nullptr},
    {102, "Inertie", "Inertia", nullptr},
    {103, "Conversation radio", "Radio conversation", nullptr},
    {104, "Annonce de départ", "Departure announcement", nullptr},
    {105, "Éclairage extérieur", "Outside light", nullptr},
    {106, "Pompe à air", "Air pump", nullptr},
    {107, "Conversation", "Conversation", nullptr},
    {108, "Sablage", "Sanding", nullptr},
    {109, "Sourdine", "Mute", nullptr},
    {110, "Éclairage des marchepieds", "Step lights", nullptr},
    {111, "Pompe d'alimentation", "Feed-water pump", nullptr},
    {112, "Crissement des freins (second)", "Brake squeal (second)", nullptr},
    {113, "Pompe à huile", "Oil pump", nullptr},
    {114, "Pompe de graissage", "Lubrication pump", nullptr},
    {115, "Pompe à gazole", "Fuel pump", nullptr},
    {116, "Compresseur", "Compressor", nullptr},
    {117, "Éclairage du pupitre", "Console light", nullptr},
    {118, "Feux de manœuvre", "Shunting light", nullptr},
    {119, "Éclairage de fête", "Party light", nullptr},
    {120, "Voyageurs", "Waiting passengers", nullptr},
    {121, "Annonce d'arrivée", "Arrival announcement", nullptr},
    {122, "Annonce du contrôleur", "Conductor's announcement", nullptr},
    {123, "Soupape de sûreté", "Safety valve", nullptr},
    {124, "Chauffage de la chaudière", "Boiler heating", nullptr},
    {125, "Groupe auxiliaire", "Auxiliary diesel", nullptr},
    {126, "Éclairage de la salle des machines", "Engine-room light", nullptr},
};

constexpr bool IncreasingKinds() {
    for (std::size_t i = 1; i < std::size(kKinds); ++i) {
        if (kKinds[i - 1].kind >= kKinds[i].kind)
            return false;
    }
    return true;
}
static_assert(IncreasingKinds(), "the kinds' table goes by increasing kind, each once");
} // namespace

std::span<const FunctionKindInfo> FunctionKinds() {
    return kKinds;
}

const FunctionKindInfo* FindFunctionKind(int kind) {
    const auto* found =
        std::lower_bound(std::begin(kKinds), std::end(kKinds), kind,
                         [](const FunctionKindInfo& entry, int k) { return entry.kind < k; });
    return found != std::end(kKinds) && found->kind == kind ? found : nullptr;
}

QString FunctionKindText(const LocomotiveFunction& function) {
    if (function.kind == 0)
        return {};
    const FunctionKindInfo* info = FindFunctionKind(function.kind);
    QString text = info ? QString::fromUtf8(info->french)
                        : QStringLiteral("Fonction, type %1").arg(function.kind);
    if (function.momentary)
        text += QStringLiteral(" (momentanée)");
    else if (function.duration > 0)
        text += QStringLiteral(" (temporisée, %1 s)").arg(function.duration);
    return text;
}

} // namespace velloran
