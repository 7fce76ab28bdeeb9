// SPDX-License-Identifier: GPL-3.0-or-later
#include "FunctionKinds.h"

#include <algorithm>
#include <iterator>

namespace velloran {

namespace {
// The kinds whose meaning is settled, by increasing kind; 50..81 are the plain numbered keys.
constexpr FunctionKindInfo kKinds[] = {
    {1, "Feux", "Head lights", "car-light-dimmed"},
    {2, "Éclairage intérieur", "Interior light", "ceiling-light"},
    {3, "Feux arrière", "Rear lights", "car-parking-lights"},
    {4, "Feux de route", "High beam", "car-light-high"},
    {5, "Bruitages", "Sound", "volume-high"},
    {6, "Pantographe", "Pantograph", "tram-side"},
    {7, "Générateur de fumée", "Smoke generator", "smoke"},
    {8, "Mode manœuvre", "Shunting mode", "snail"},
    {9, "Attelage télécommandé, des deux côtés", "Remote coupler, both ends", "link-variant-off"},
    {10, "Klaxon", "Horn", "bullhorn"},
    {11, "Sifflet du chef de train", "Guard's whistle", "whistle-outline"},
    {12, "Sifflet", "Whistle", "whistle"},
    {13, "Cloche", "Bell", "bell"},
    {14, "Gauche / droite", "Left / right", "arrow-left-right"},
    {15, "Monter / descendre", "Raise / lower", "arrow-up-down"},
    {16, "Tourner à gauche", "Turn left", "rotate-left"},
    {17, "Grue : inclinaison", "Crane: tilt", "crane"},
    {18, "Temporisation d'accélération et de freinage", "Acceleration and braking delay",
     "speedometer-slow"},
    {19, "Pompe", "Pump", nullptr},
    {20, "Crissement des freins", "Brake squeal", "car-brake-alert"},
    {21, "Crans de marche", "Notches", "car-shift-pattern"},
    {22, "Groupe électrogène", "Generator", "generator-stationary"},
    {23, "Bruit de roulement", "Running sound", "engine"},
    {24, "Prégraissage du moteur", "Engine pre-lubrication", "oil"},
    {25, "Annonce en gare", "Station announcement", "microphone-variant"},
    {26, "Pelletage du charbon", "Coal shovelling", "shovel"},
    {27, "Portes", "Doors", "door-sliding-open"},
    {28, "Fermeture des portes", "Door-closing sound", "door-sliding"},
    {29, "Bruit du ventilateur", "Fan sound", "fan"},
    {30, "Ventilateur", "Fan", "fan"},
    {31, "Foyer", "Firebox", "fire"},
    {32, "Éclairage intérieur (second)", "Interior light (second)", "ceiling-light-outline"},
    {33, "Lampes de table", "Table lamps", "lamp"},
    {34, "Lampes de table", "Table lamps", "lamp"},
    {35, "Lampes de table", "Table lamps", "lamp"},
    {36, "Secouage de la grille", "Grate shaking", nullptr},
    {37, "Joints de rails", "Rail joints", nullptr},
    {38, "Éclairage du numéro", "Number-plate light", nullptr},
    {39, "Musique", "Background music", "music"},
    {40, "Éclairage de la girouette", "Destination-board light", "sign-text"},
    {41, "Éclairage de la cabine arrière", "Rear cab light", "dome-light"},
    {42, "Éclairage de la cabine avant", "Front cab light", "dome-light"},
    {43, "Attelage", "Coupling", "link-variant"},
    {44, "Choc des tampons", "Buffer clash", "arrow-collapse-horizontal"},
    {45, "Voix, ambiance de gare", "Speech, station ambience", "account-voice"},
    {46, "Grue : crochet", "Crane: hook", "hook"},
    {47, "Feu clignotant", "Flashing light", "alarm-light"},
    {48, "Éclairage de la cabine", "Cab light", "dome-light"},
    {49, "Injecteur", "Injector", "water-plus"},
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
    {82, "Attelage télécommandé arrière", "Rear remote coupler", "link-variant-off"},
    {83, "Attelage télécommandé avant", "Front remote coupler", "link-variant-off"},
    {84, "Pantographe arrière", "Rear pantograph", "tram-side"},
    {85, "Pantographe avant", "Front pantograph", "tram-side"},
    {86, "Feux de route arrière", "High beam, rear", "car-light-high"},
    {87, "Feux de route avant", "High beam, front", "car-light-high"},
    {88, "Touche de commutation", "Shift", "arrow-up-bold-outline"},
    {89, "Pompe à vide", "Vacuum pump", nullptr},
    {90, "Éclairage du mécanisme", "Running-gear lights", "light-flood-down"},
    {91, "Purge des cylindres", "Cylinder blow-down", "heat-wave"},
    {92, "Purge d'air", "Compressed-air release", "weather-windy"},
    {93, "Grue", "Crane", "crane"},
    {94, "Monter", "Up", "arrow-up"},
    {95, "Descendre", "Down", "arrow-down"},
    {96, "Gauche", "Left", "arrow-left"},
    {97, "Droite", "Right", "arrow-right"},
    {98, "Tourner à droite", "Turn right", "rotate-right"},
    {99, "Électroaimant", "Lifting magnet", "magnet"},
    {100, "Autorisation de départ", "Departure clearance", "traffic-light"},
    {101, "Bruit du pantographe", "Pantograph sound", "tram-side"},
    {102, "Inertie", "Inertia", "speedometer-slow"},
    {103, "Conversation radio", "Radio conversation", "radio-handheld"},
    {104, "Annonce de départ", "Departure announcement", "microphone-variant"},
    {105, "Éclairage extérieur", "Outside light", "outdoor-lamp"},
    {106, "Pompe à air", "Air pump", nullptr},
    {107, "Conversation", "Conversation", "forum"},
    {108, "Sablage", "Sanding", "grain"},
    {109, "Sourdine", "Mute", "volume-off"},
    {110, "Éclairage des marchepieds", "Step lights", "stairs"},
    {111, "Pompe d'alimentation", "Feed-water pump", "water-pump"},
    {112, "Crissement des freins (second)", "Brake squeal (second)", "car-brake-alert"},
    {113, "Pompe à huile", "Oil pump", "oil"},
    {114, "Pompe de graissage", "Lubrication pump", "oil"},
    {115, "Pompe à gazole", "Fuel pump", "fuel"},
    {116, "Compresseur", "Compressor", "gauge"},
    {117, "Éclairage du pupitre", "Console light", "desk-lamp"},
    {118, "Feux de manœuvre", "Shunting light", "spotlight-beam"},
    {119, "Éclairage de fête", "Party light", "string-lights"},
    {120, "Voyageurs", "Waiting passengers", "account-group"},
    {121, "Annonce d'arrivée", "Arrival announcement", "microphone-variant"},
    {122, "Annonce du contrôleur", "Conductor's announcement", "account-tie-voice"},
    {123, "Soupape de sûreté", "Safety valve", "valve"},
    {124, "Chauffage de la chaudière", "Boiler heating", "radiator"},
    {125, "Groupe auxiliaire", "Auxiliary diesel", "generator-portable"},
    {126, "Éclairage de la salle des machines", "Engine-room light", "lightbulb"},
};

// Compares each entry with the one before it. If every neighbouring pair rises, the whole table is
// sorted and no kind occurs twice, which is what the binary search in FindFunctionKind relies on.
constexpr bool IncreasingKinds() {
    for (std::size_t i = 1; i < std::size(kKinds); ++i) {
        // The comparison is >= and not >, so a repeated kind fails as well as a misplaced one: 34
        // followed by another 34 returns false, and so does 35 followed by 34.
        if (kKinds[i - 1].kind >= kKinds[i].kind)
            return false;
    }
    return true;
}
// Checked while compiling, at no cost when the program runs: an entry added in the wrong place
// stops the build instead of making some lookups miss.
static_assert(IncreasingKinds(), "the kinds' table goes by increasing kind, each once");
} // namespace

// The span views the static table itself, without a copy. It stays valid for as long as the
// program runs, and callers can neither change nor free what it shows.
std::span<const FunctionKindInfo> FunctionKinds() {
    return kKinds;
}

// Expects the kind alone, without the momentary bit 0x80: the list's reader has already split the
// two, so a typ of 0x8A arrives here as 10. The pointer leads into the static table; the caller
// doesn't own it.
const FunctionKindInfo* FindFunctionKind(int kind) {
    // Binary search for the first entry whose kind is not below the one asked for. That entry is
    // either the match or the place where the kind would stand, so it still has to be compared.
    const auto* found =
        std::lower_bound(std::begin(kKinds), std::end(kKinds), kind,
                         [](const FunctionKindInfo& entry, int k) { return entry.kind < k; });
    // The end test must come first, because the end can't be dereferenced. Kind 127 is above the
    // last entry, 126, and stops at the end; kind 0 lands on the entry of kind 1, which differs.
    // Both give nullptr.
    return found != std::end(kKinds) && found->kind == kind ? found : nullptr;
}

QString FunctionKindName(int kind) {
    // Handled before the lookup: 0 isn't in the table, so it would otherwise come out as
    // "Fonction, type 0". A slot whose entry has no ..typ also has kind 0 and so gets no name.
    if (kind == 0)
        return {};
    const FunctionKindInfo* info = FindFunctionKind(kind);
    // The table's names hold accented letters as UTF-8 bytes, hence fromUtf8. A kind outside the
    // table still gets a text that tells it apart from the others: 127 gives "Fonction, type 127".
    return info ? QString::fromUtf8(info->french) : QStringLiteral("Fonction, type %1").arg(kind);
}

// The empty result is meaningful: FunctionKindText takes it as the sign to add no parentheses.
QString FunctionActText(const LocomotiveFunction& function) {
    // Tested before the duration, because the reader fills the two independently and an entry may
    // carry both. With typ 0x8A and dauer 3 the text is "momentanée", and the 3 seconds are not
    // shown.
    if (function.momentary)
        return QStringLiteral("momentanée");
    // The reader stores 0 both for a duration left out and for one above MaxFunctionDuration, so
    // neither is shown as timed.
    if (function.duration > 0)
        return QStringLiteral("temporisée, %1 s").arg(function.duration);
    return {};
}

// Joins the two texts above. For typ 0x8A the reader gives kind 10 and momentary, so the name
// "Klaxon" and the act "momentanée" become "Klaxon (momentanée)".
QString FunctionKindText(const LocomotiveFunction& function) {
    QString text = FunctionKindName(function.kind);
    const QString act = FunctionActText(function);
    // Both parts must be there. A typ of 0x80 is momentary but has kind 0, so without the test on
    // the name the result would be a lone " (momentanée)". Without the test on the act, a toggle
    // would end in empty parentheses.
    if (!text.isEmpty() && !act.isEmpty())
        text += QStringLiteral(" (%1)").arg(act);
    return text;
}

} // namespace velloran
