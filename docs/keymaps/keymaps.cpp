// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the keyboard maps of the user's guide and writes the key tables of the manual pages.
//
//   velloran-keymaps svg us|fr      a drawn keyboard (main block, function row and keypad) with
//                                   each key's printed characters and what the key does
//   velloran-keymaps man en|fr      the same as the manual page's tables (roff with tbl)
//
// What a key does is not written here: each drawn key is turned into the key event the X
// server gives for it on that layout (its X key code and Qt key), and the program's own
// key-position helper and shortcut table say what the window does with it. The printed
// characters of the US keys are checked against the helper's US table.
#include "KeyLabels.h"
#include "KeyPositionDetail.h"
#include "Shortcuts.h"

#include <QChar>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <cstdio>
#include <vector>

using namespace velloran;

namespace {

using Layout = KeyboardLayout;

// One key of the drawing: its place (in quarters of a key), the evdev code of the key, the Qt
// key it gives with Num Lock on, and its printed characters (lower, upper; "" when none).
struct Key {
    int x, y, w, h; // quarter units
    int evdev;
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    QString lower;
    QString upper;
    bool printed; // a key of the layout tables below
};

// Qt's key code of a printed character: its upper-case code point.
int QtKeyOf(const QString& printed) {
    return printed.size() == 1 ? printed.at(0).toUpper().unicode() : 0;
}

std::vector<Key> Keyboard(Layout layout) {
    std::vector<Key> keys;
    const bool iso = layout == Layout::Fr;
    auto add = [&](int x, int y, int w, int evdev, int qtKey, const QString& label,
                   Qt::KeyboardModifiers mods = Qt::NoModifier, int h = 4) {
        keys.push_back({x, y, w, h, evdev, qtKey, mods, label, QString(), false});
    };
    auto printed = [&](int x, int y, int evdev) {
        const PrintedKey* p = PrintedKeyOf(layout, evdev);
        const QString lower = QString::fromUtf16(p->lower);
        keys.push_back({x, y, 4, 4, evdev, QtKeyOf(lower), Qt::NoModifier, lower,
                        QString::fromUtf16(p->upper), true});
    };
    const bool fr = layout == Layout::Fr;

    // The function row: Esc, F1..F12 in groups of four.
    add(0, 0, 4, 1, Qt::Key_Escape, fr ? "Échap" : "Esc");
    for (int n = 0; n < 12; ++n) {
        const int x = 8 + 4 * n + 2 * (n / 4);
        const int evdev = n < 10 ? 59 + n : 87 + (n - 10);
        add(x, 0, 4, evdev, Qt::Key_F1 + n, QStringLiteral("F%1").arg(n + 1));
    }
    // The digit row.
    printed(0, 5, 41);
    for (int n = 0; n < 12; ++n)
        printed(4 + 4 * n, 5, 2 + n);
    add(52, 5, 8, 14, Qt::Key_Backspace, QStringLiteral("⟵"));
    // The first letter row.
    add(0, 9, 6, 15, Qt::Key_Tab, QStringLiteral("Tab"));
    for (int n = 0; n < 12; ++n)
        printed(6 + 4 * n, 9, 16 + n);
    if (iso) {
        add(54, 9, 6, 28, Qt::Key_Return, QStringLiteral("Entrée"), Qt::NoModifier, 8);
    } else {
        printed(54, 9, 43);
        keys.back().w = 6;
    }
    // The home row.
    add(0, 13, 7, 58, Qt::Key_CapsLock, fr ? "Verr. maj" : "Caps");
    for (int n = 0; n < 11; ++n)
        printed(7 + 4 * n, 13, 30 + n);
    if (iso) {
        printed(51, 13, 43);
        keys.back().w = 3;
    } else {
        add(51, 13, 9, 28, Qt::Key_Return, QStringLiteral("Enter"));
    }
    // The bottom row.
    if (iso) {
        add(0, 17, 5, 42, Qt::Key_Shift, QStringLiteral("Maj"));
        printed(5, 17, 86);
    } else {
        add(0, 17, 9, 42, Qt::Key_Shift, QStringLiteral("Shift"));
    }
    for (int n = 0; n < 10; ++n)
        printed(9 + 4 * n, 17, 44 + n);
    add(49, 17, 11, 54, Qt::Key_Shift, fr ? "Maj" : "Shift");
    // The space row.
    add(0, 21, 6, 29, Qt::Key_Control, QStringLiteral("Ctrl"));
    add(6, 21, 5, 56, Qt::Key_Alt, QStringLiteral("Alt"));
    add(11, 21, 38, 57, Qt::Key_Space, QString());
    add(49, 21, 5, 100, Qt::Key_AltGr, fr ? "Alt Gr" : "Alt");
    add(54, 21, 6, 97, Qt::Key_Control, QStringLiteral("Ctrl"));

    // The numeric keypad, Num Lock on.
    const int k = 63;
    const auto kp = Qt::KeypadModifier;
    add(k, 5, 4, 69, Qt::Key_NumLock, fr ? "V. num" : "Num");
    add(k + 4, 5, 4, 98, Qt::Key_Slash, QStringLiteral("/"), kp);
    add(k + 8, 5, 4, 55, Qt::Key_Asterisk, QStringLiteral("*"), kp);
    add(k + 12, 5, 4, 74, Qt::Key_Minus, QStringLiteral("−"), kp);
    const int digits[3][3] = {{71, 72, 73}, {75, 76, 77}, {79, 80, 81}};
    const int digitKeys[3][3] = {{7, 8, 9}, {4, 5, 6}, {1, 2, 3}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            add(k + 4 * c, 9 + 4 * r, 4, digits[r][c], Qt::Key_0 + digitKeys[r][c],
                QString::number(digitKeys[r][c]), kp);
    }
    add(k + 12, 9, 4, 78, Qt::Key_Plus, QStringLiteral("+"), kp, 8);
    add(k, 21, 8, 82, Qt::Key_0, QStringLiteral("0"), kp);
    add(k + 8, 21, 4, 83, Qt::Key_Period, QStringLiteral("."), kp);
    add(k + 12, 17, 4, 96, Qt::Key_Enter, fr ? "Entr." : "Enter", kp, 8);
    return keys;
}

// What the window does with the key, asked of the program's own tables.
Shortcut ShortcutOfKey(const Key& key) {
    using namespace keyposition;
    const quint32 native = static_cast<quint32>(key.evdev) + 8;
    const int vk = VirtualCode(NativeCodes::XkbKeycode, native, key.qtKey, key.modifiers);
    const int scan = ScanCode(NativeCodes::XkbKeycode, native, key.qtKey, key.modifiers);
    return ShortcutOf(vk, scan);
}

const char* const kProtocols[] = {"MM2", "DCC", "mfx"};

// The short mark drawn on the key.
QString Mark(const Shortcut& s, bool french) {
    switch (s.action) {
    case ShortcutAction::AddressDigit:
        return french ? QStringLiteral("adr.") : QStringLiteral("addr");
    case ShortcutAction::Protocol:
        return QString::fromLatin1(kProtocols[s.value]);
    case ShortcutAction::DirectionChange:
        return QStringLiteral("&lt;|&gt;");
    case ShortcutAction::Forward:
        return QStringLiteral("&gt;");
    case ShortcutAction::Reverse:
        return QStringLiteral("&lt;");
    case ShortcutAction::Faster:
        return QStringLiteral("+%1").arg(s.value);
    case ShortcutAction::Slower:
        return QStringLiteral("−%1").arg(s.value);
    case ShortcutAction::Function:
        return QStringLiteral("F%1").arg(s.value);
    case ShortcutAction::Picker:
        return french ? QStringLiteral("liste") : QStringLiteral("list");
    case ShortcutAction::Guide:
        return QStringLiteral("guide");
    case ShortcutAction::EmergencyStop:
        return french ? QStringLiteral("arrêt") : QStringLiteral("stop");
    case ShortcutAction::FunctionsPanel:
        return french ? QStringLiteral("fonct.") : QStringLiteral("funct.");
    case ShortcutAction::None:
        break;
    }
    return QString();
}

const char* Fill(const Shortcut& s) {
    switch (s.action) {
    case ShortcutAction::Function:
        return "#dbe8fb";
    case ShortcutAction::Protocol:
    case ShortcutAction::AddressDigit:
    case ShortcutAction::Picker:
    case ShortcutAction::Guide:
    case ShortcutAction::FunctionsPanel:
        return "#fbeacc";
    case ShortcutAction::None:
        return "#f2f2f2";
    default:
        return "#d9f0d3";
    }
}

QString Escaped(const QString& text) {
    return text.toHtmlEscaped();
}

int Fail(const char* what) {
    std::fprintf(stderr, "velloran-keymaps: %s\n", what);
    return 1;
}

int Svg(Layout layout, QTextStream& out) {
    const bool fr = layout == Layout::Fr;
    const int u = 12; // pixels per quarter key
    const int width = 79 * u + 2 * 16;
    const int keysTop = 52;
    const int keysHeight = 25 * u;
    const QStringList legend =
        fr ? QStringList{
                 "Bleu : la touche inverse la fonction Fn de la locomotive choisie, d'après sa "
                 "place sur le clavier.",
                 "Pavé numérique 1 à 9 : commence une nouvelle adresse ; 0 : « &lt;|&gt; » ; * : "
                 "« &gt; » ; / : « &lt; » ; + et − : plus vite et moins vite de 10.",
                 "F1 : ce guide. F2 : la liste des locomotives de la centrale, pour en choisir une "
                 "par son nom. F3 : le panneau « Fonctions ».",
                 "F5, F6, F7 : protocole MM2, DCC, mfx. Pavé avec ou sans Verr. num ; Maj, Ctrl et Alt "
                 "ne changent rien.",
                 "Échap : arrêt d'urgence de la dernière locomotive choisie, elle seule et tout de suite "
                 "(« S T O P » coupe tout le réseau).",
             }
           : QStringList{
                 "Blue: the key toggles function Fn of the selected locomotive, by its place on "
                 "the keyboard.",
                 "Keypad 1 to 9: start a new address; 0: \"&lt;|&gt;\"; *: \"&gt;\"; /: "
                 "\"&lt;\"; + and −: faster and slower by 10.",
                 "F1: this guide. F2: the central unit's list of locomotives, to choose one by its "
                 "name. F3: the functions panel.",
                 "F5, F6, F7: protocol MM2, DCC, mfx. Keypad with Num Lock on or off; Shift, Ctrl and Alt change "
                 "nothing.",
                 "Esc: emergency stop, the last locomotive selected alone, at once (\"S T O P\" "
                 "switches off the whole layout).",
             };
    const int height = keysTop + keysHeight + 16 + 20 * static_cast<int>(legend.size()) + 8;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<!-- SPDX-License-Identifier: GPL-3.0-or-later -->\n"
        << "<!-- Made by velloran-keymaps from the program's key tables; do not edit. -->\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << ' ' << height
        << "\" font-family=\"DejaVu Sans, Verdana, Tahoma, sans-serif\">\n"
        << "<rect width=\"" << width << "\" height=\"" << height << "\" fill=\"#ffffff\"/>\n"
        << "<text x=\"16\" y=\"30\" font-size=\"18\" font-weight=\"bold\">"
        << (fr ? "Velloran Commande Loc : les touches sur un clavier français (AZERTY)"
               : "Velloran Commande Loc: the keys on a US keyboard (QWERTY)")
        << "</text>\n";
    for (const Key& key : Keyboard(layout)) {
        const Shortcut s = ShortcutOfKey(key);
        if (layout == Layout::Us && key.printed &&
            keyposition::ScanCodeFromKey(key.qtKey, Qt::NoModifier) != key.evdev)
            return Fail("a printed US key is not where the key-position helper puts it");
        const int x = 16 + key.x * u;
        const int y = keysTop + key.y * u;
        const int w = key.w * u - 4;
        const int h = key.h * u - 4;
        out << "<g>";
        out << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << w << "\" height=\"" << h
            << "\" rx=\"4\" fill=\"" << Fill(s) << "\" stroke=\"#606060\"/>";
        if (!key.upper.isEmpty())
            out << "<text x=\"" << x + 5 << "\" y=\"" << y + 15 << "\" font-size=\"13\">"
                << Escaped(key.upper) << "</text>";
        if (!key.lower.isEmpty()) {
            const bool small = key.lower.size() > 2;
            out << "<text x=\"" << x + 5 << "\" y=\"" << y + (key.upper.isEmpty() ? 17 : 32)
                << "\" font-size=\"" << (small ? 10 : 13) << "\">" << Escaped(key.lower)
                << "</text>";
        }
        const QString mark = Mark(s, fr);
        if (!mark.isEmpty())
            out << "<text x=\"" << x + w - 4 << "\" y=\"" << y + h - 5
                << "\" font-size=\"12\" font-weight=\"bold\" text-anchor=\"end\" fill=\""
                << (s.action == ShortcutAction::Function ? "#1a4f9c" : "#7a3d00") << "\">" << mark
                << "</text>";
        out << "</g>\n";
    }
    int y = keysTop + keysHeight + 20;
    for (const QString& line : legend) {
        out << "<text x=\"16\" y=\"" << y << "\" font-size=\"13\">" << line << "</text>\n";
        y += 20;
    }
    out << "</svg>\n";
    return 0;
}

// The manual page's key tables: the function keys (both layouts) and the other shortcuts.
int Man(bool french, QTextStream& out) {
    // Function n -> the key that toggles it, from the shortcut table, looked up over every
    // key of the drawing.
    QString us[32], frk[32];
    for (Layout layout : {Layout::Us, Layout::Fr}) {
        for (const Key& key : Keyboard(layout)) {
            const Shortcut s = ShortcutOfKey(key);
            if (s.action != ShortcutAction::Function)
                continue;
            (layout == Layout::Us ? us : frk)[s.value] = key.lower;
        }
    }
    for (int n = 0; n < 32; ++n) {
        if (us[n].isEmpty() || frk[n].isEmpty())
            return Fail("a function has no key on the drawn keyboard");
    }
    auto roff = [](QString text) {
        text.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
        text.replace(QLatin1Char('-'), QStringLiteral("\\-"));
        text.replace(QLatin1Char('`'), QStringLiteral("\\(ga"));
        text.replace(QLatin1Char('\''), QStringLiteral("\\(aq"));
        // A cell of "_" or "=" alone would be a rule.
        if (text == u"_" || text == u"=")
            text.prepend(QStringLiteral("\\&"));
        return text;
    };
    // No vertical rule (nroff draws it one line above the header) and no keep (whose page
    // trap puts a blank row into the table on a terminal); a wider gap between the halves.
    out << ".TS\n"
        << "tab(#) nokeep;\n"
        << "l l l6 l l l.\n"
        << (french ? "Fonction#US#Français#Fonction#US#Français\n"
                   : "Function#US#French#Function#US#French\n")
        << "_\n";
    for (int n = 0; n < 16; ++n) {
        out << 'F' << n << '#' << roff(us[n]) << '#' << roff(frk[n]) << "#F" << n + 16 << '#'
            << roff(us[n + 16]) << '#' << roff(frk[n + 16]) << '\n';
    }
    out << ".TE\n";

    // The other shortcuts, in the order of the shortcut table.
    out << ".PP\n.TS\ntab(#) nokeep;\nl l.\n"
        << (french ? "Touche#Effet\n" : "Key#Effect\n") << "_\n";
    for (const VirtualKeyShortcut& entry : VirtualKeyShortcuts()) {
        const Shortcut& s = entry.shortcut;
        QString key, effect;
        switch (s.action) {
        case ShortcutAction::AddressDigit:
            if (s.value != 1)
                continue;
            key = french ? "pavé 1 à 9" : "keypad 1 to 9";
            effect = french ? "commence une nouvelle adresse par ce chiffre"
                            : "start a new address with that digit";
            break;
        case ShortcutAction::Guide:
            key = QStringLiteral("F%1").arg(entry.virtualCode - 0x70 + 1);
            effect = french ? "le guide de l'utilisateur" : "the user's guide";
            break;
        case ShortcutAction::Picker:
            key = QStringLiteral("F%1").arg(entry.virtualCode - 0x70 + 1);
            effect = french ? "liste des locomotives de la centrale"
                            : "the central unit's list of locomotives";
            break;
        case ShortcutAction::FunctionsPanel:
            key = QStringLiteral("F%1").arg(entry.virtualCode - 0x70 + 1);
            effect = french ? "le panneau des fonctions (\\(dqFonctions\\(dq)"
                            : "the functions panel (\\(dqFonctions\\(dq)";
            break;
        case ShortcutAction::Protocol:
            key = QStringLiteral("F%1").arg(entry.virtualCode - 0x70 + 1);
            effect =
                (french ? "protocole " : "protocol ") + QString::fromLatin1(kProtocols[s.value]);
            break;
        case ShortcutAction::DirectionChange:
            key = french ? "pavé 0" : "keypad 0";
            effect = french ? "change le sens (\\(dq<|>\\(dq)" : "change direction (\\(dq<|>\\(dq)";
            break;
        case ShortcutAction::Forward:
            key = french ? "pavé *" : "keypad *";
            effect = french ? "marche avant (\\(dq>\\(dq)" : "forward (\\(dq>\\(dq)";
            break;
        case ShortcutAction::Reverse:
            key = french ? "pavé /" : "keypad /";
            effect = french ? "marche arrière (\\(dq<\\(dq)" : "backward (\\(dq<\\(dq)";
            break;
        case ShortcutAction::Faster:
            key = french ? "pavé +" : "keypad +";
            effect = (french ? "plus vite de %1" : "faster by %1");
            effect = effect.arg(s.value);
            break;
        case ShortcutAction::Slower:
            key = french ? "pavé \\-" : "keypad \\-";
            effect = (french ? "moins vite de %1" : "slower by %1");
            effect = effect.arg(s.value);
            break;
        case ShortcutAction::EmergencyStop:
            key = french ? "Échap" : "Esc";
            effect = french ? "arrêt d'urgence de la dernière locomotive"
                            : "emergency stop of the last locomotive";
            break;
        default:
            continue;
        }
        out << key << '#' << effect << '\n';
    }
    out << ".TE\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const QString what = argc == 3 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QString which = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    QTextStream out(stdout);
    out.setEncoding(QStringConverter::Utf8);
    int status = 2;
    if (what == u"svg" && (which == u"us" || which == u"fr"))
        status = Svg(which == u"us" ? Layout::Us : Layout::Fr, out);
    else if (what == u"man" && (which == u"en" || which == u"fr"))
        status = Man(which == u"fr", out);
    else
        std::fprintf(stderr, "usage: velloran-keymaps svg us|fr | man en|fr\n");
    out.flush();
    return status;
}
