// SPDX-License-Identifier: GPL-3.0-or-later
#include "Tooltips.h"

#include "KeyLabels.h"
#include "UnitProtocol.h"

#include <QTextBlock>
#include <QTextDocument>

namespace velloran::tips {

namespace {
// Adds no HTML escaping: Compose escapes the finished line, and doing it here too would show
// entities as text.
QString Quoted(const QString& text) {
    return QStringLiteral("« %1 »").arg(text);
}

// Looks the key up from the action instead of spelling it out, so the texts follow the shortcut
// table. `value` picks one key where an action has several, such as the item index for Protocol.
QString Keys(ShortcutAction action, int value = 0) {
    return KeyName(VirtualKeyOf(action, value));
}

QString GuideLine() {
    return QStringLiteral("%1 : le guide, qui dit aussi quoi régler sur la centrale.")
        .arg(Keys(ShortcutAction::Guide));
}

QString EmergencyStopLine() {
    return QStringLiteral(
               "%1 : arrêt d'urgence de cette locomotive, ou de la dernière choisie quand aucune "
               "ne l'est.")
        .arg(Keys(ShortcutAction::EmergencyStop));
}

QString StopsFirst() {
    return QStringLiteral("Un changement de sens arrête d'abord la locomotive (vitesse 0).");
}
} // namespace

// Text is escaped before the tags are added, so the only markup is what this function writes: a
// name "A<B" goes in as "A&lt;B". An empty `listed` gives no bold line, which is how ListedText
// tells the two cases apart.
QString Compose(const QString& listed, const QStringList& help) {
    QStringList lines;
    if (!listed.isEmpty())
        lines << QStringLiteral("<b>%1</b>").arg(listed.toHtmlEscaped());
    for (const QString& line : help)
        lines << line.toHtmlEscaped();
    // <qt> makes it rich text whatever the lines hold.
    return QStringLiteral("<qt>%1</qt>").arg(lines.join(QStringLiteral("<br>")));
}

QString PlainText(const QString& tip) {
    QTextDocument document;
    document.setHtml(tip);
    // The <br> joins of Compose separate lines inside one paragraph (U+2028) and do not start new
    // paragraphs; any such separator left in the text becomes "\n".
    return document.toPlainText().replace(QChar::LineSeparator, u'\n');
}

// Reads back what Compose wrote by its formatting: a fragment is a run of characters in one
// format, so the first one ends where the bold does. Another bold use at the start of a tooltip
// would be taken for listed text.
QString ListedText(const QString& tip) {
    QTextDocument document;
    document.setHtml(tip);
    const QTextBlock block = document.begin();
    const QTextBlock::iterator first = block.begin();
    // The atEnd test must come first, since an empty document has no fragment to read.
    if (first.atEnd() || first.fragment().charFormat().fontWeight() < QFont::Bold)
        return {};
    return first.fragment().text();
}

// Callers that write a range or a pair keep just the last character of the second name, so the
// keypad names must go on ending in their digit or sign. A code not handled here gives an empty
// string.
QString KeyName(int virtualCode) {
    // The codes run without gaps from F1 to F24: 0x74 gives 0x74 - 0x70 + 1 = 5, so "F5", and 0x87
    // gives 24.
    if (virtualCode >= 0x70 && virtualCode <= 0x87)
        return QStringLiteral("F%1").arg(virtualCode - 0x70 + 1);
    if (virtualCode >= VirtualKey::Numpad0 && virtualCode <= VirtualKey::Numpad9)
        return QStringLiteral("pavé numérique %1").arg(virtualCode - VirtualKey::Numpad0);
    switch (virtualCode) {
    case VirtualKey::Escape:
        return QStringLiteral("Échap");
    case VirtualKey::Multiply:
        return QStringLiteral("pavé numérique *");
    case VirtualKey::Add:
        return QStringLiteral("pavé numérique +");
    case VirtualKey::Subtract:
        return QStringLiteral("pavé numérique −");
    case VirtualKey::Divide:
        return QStringLiteral("pavé numérique /");
    default:
        return {};
    }
}

// The function fixes a key position and the layout decides what is printed there, so the same
// function reads differently on each keyboard. Empty when the layout has no printed key at that
// position.
QString FunctionKeyText(int function, KeyboardLayout layout) {
    const PrintedKey* key = PrintedKeyOf(layout, FunctionScanCode(function));
    if (!key)
        return {};
    const QString lower = QString::fromUtf16(key->lower);
    const QString upper = QString::fromUtf16(key->upper);
    return upper.isEmpty() ? QStringLiteral("touche %1").arg(Quoted(lower))
                           : QStringLiteral("touche %1 / %2").arg(Quoted(lower), Quoted(upper));
}

QStringList FunctionBox(int function, KeyboardLayout layout) {
    const QString keyboard = layout == KeyboardLayout::Fr ? QStringLiteral("clavier français")
                                                          : QStringLiteral("clavier américain");
    // The number is filled in first, then both texts in a single call, so a "%" among the key
    // labels is not read as a placeholder.
    return {QStringLiteral("Fonction F%1 : %2 (%3).")
                .arg(function)
                .arg(FunctionKeyText(function, layout), keyboard),
            QStringLiteral("%1 : le panneau « Fonctions », chaque fonction avec son nom.")
                .arg(Keys(ShortcutAction::FunctionsPanel))};
}

QStringList Address() {
    return {
        QStringLiteral("Adresse de la locomotive : tapez-la, puis Entrée ou Tab."),
        QStringLiteral("%1 à %2 : une nouvelle adresse, d'où que soit le focus.")
            .arg(Keys(ShortcutAction::AddressDigit, 1),
                 Keys(ShortcutAction::AddressDigit, 9).right(1)),
        QStringLiteral("%1 : choisir une locomotive par son nom dans la liste de la centrale.")
            .arg(Keys(ShortcutAction::Picker)),
        QStringLiteral("%1 : arrêt d'urgence de la dernière locomotive choisie, aussi pendant "
                       "que vous tapez la suivante.")
            .arg(Keys(ShortcutAction::EmergencyStop)),
    };
}

// Two different steps appear here: KeypadSpeedStep for the keys and `pageStep` for a click on the
// groove.
QStringList SpeedBar(int pageStep) {
    return {
        QStringLiteral("Vitesse : en haut 1000, en bas 0 (arrêt)."),
        QStringLiteral("%1 et %2 : plus vite et moins vite de %3.")
            .arg(Keys(ShortcutAction::Faster, KeypadSpeedStep),
                 Keys(ShortcutAction::Slower, KeypadSpeedStep).right(1))
            .arg(KeypadSpeedStep),
        QStringLiteral("Un clic sur la glissière : de %1.").arg(pageStep),
        EmergencyStopLine(),
    };
}

// The keys are marked as working outside this field because FormKeyDown returns early when edSpeed
// has the focus. The emergency stop is handled before that test, so its line needs no such limit.
QStringList SpeedField() {
    return {
        QStringLiteral("Vitesse de 0 à 1000 : tapez-la, puis Entrée ou Tab."),
        QStringLiteral("%1 et %2 : plus vite et moins vite de %3 (hors de ce champ).")
            .arg(Keys(ShortcutAction::Faster, KeypadSpeedStep),
                 Keys(ShortcutAction::Slower, KeypadSpeedStep).right(1))
            .arg(KeypadSpeedStep),
        EmergencyStopLine(),
    };
}

QStringList Direction(ShortcutAction action) {
    QString what;
    switch (action) {
    case ShortcutAction::Reverse:
        what = QStringLiteral("Marche arrière");
        break;
    case ShortcutAction::DirectionChange:
        what = QStringLiteral("Inverse le sens de marche");
        break;
    // Forward lands here, as would any action other than the two above; the key shown still comes
    // from the action passed in.
    default:
        what = QStringLiteral("Marche avant");
        break;
    }
    return {QStringLiteral("%1 (%2).").arg(what, Keys(action)), StopsFirst()};
}

// One index serves as both the row of DecoderProtocols and the shortcut's value, which FormKeyDown
// hands to the radio group, so all three must keep the same order.
QStringList ProtocolGroup() {
    QStringList keys;
    for (int item = 0; item < ProtocolCount; ++item)
        keys << QStringLiteral("%1 %2").arg(Keys(ShortcutAction::Protocol, item),
                                            QString::fromLatin1(DecoderProtocols[item].name));
    return {
        QStringLiteral("Protocole de la locomotive : %1.").arg(keys.join(QStringLiteral(", ")))};
}

// `item` indexes the table unchecked and must lie in 0 to ProtocolCount - 1.
QStringList ProtocolItem(int item) {
    return {QStringLiteral("Protocole %1 (%2).")
                .arg(QString::fromLatin1(DecoderProtocols[item].name),
                     Keys(ShortcutAction::Protocol, item))};
}

QStringList Power(bool go) {
    return {go ? QStringLiteral("Met le réseau sous tension.")
               : QStringLiteral("Coupe la tension du réseau."),
            QStringLiteral("Entrée, quand le bouton a le focus.")};
}

QStringList AutoBox() {
    return {
        QStringLiteral("Coché : l'adresse de la centrale est trouvée toute seule, d'après sa "
                       "première trame reçue sur le port UDP %1.")
            .arg(ReportPort),
        QStringLiteral("Décoché : tapez l'adresse dans le champ « IP CS2: »."),
        GuideLine(),
    };
}

QStringList UnitAddress() {
    return {
        QStringLiteral("Adresse IP de la centrale : trouvée toute seule (« Auto ») d'après sa "
                       "première trame sur le port UDP %1, ou tapée une fois « Auto » décoché.")
            .arg(ReportPort),
        GuideLine(),
    };
}

QStringList TrackState() {
    return {QStringLiteral("État de la voie, tel que la centrale le signale.")};
}

} // namespace velloran::tips
