// SPDX-License-Identifier: GPL-3.0-or-later
// The tooltips of the main window: what each control does and which keys do the same, made
// from the window's shortcut table and the printed keys of the keyboard in use, so that they
// say what the keys really do.
//
// Every tooltip is rich text made here, with every piece of text escaped: a locomotive's name
// or a function's kind from the unit's list shows as it is written, never read as markup.
#pragma once

#include "KeyPosition.h"
#include "Shortcuts.h"

#include <QString>
#include <QStringList>

namespace velloran::tips {

// A tooltip: `listed` (what the unit's list says, when anything) in bold on the first line,
// then one line per item of `help`.
QString Compose(const QString& listed, const QStringList& help);
// The text a tooltip shows, lines separated by "\n".
QString PlainText(const QString& tip);
// The bold first line of a tooltip (what the unit's list said); empty when there is none.
QString ListedText(const QString& tip);

// The name of a key of the shortcut table: "F5", "pavé numérique /".
QString KeyName(int virtualCode);
// The key that toggles function n on this layout, as the keyboard map shows it:
// "touche « & » / « 1 »".
QString FunctionKeyText(int function, KeyboardLayout layout);

QStringList FunctionBox(int function, KeyboardLayout layout);
QStringList Address();
QStringList SpeedBar(int pageStep);
QStringList SpeedField();
// Reverse, DirectionChange or Forward.
QStringList Direction(ShortcutAction action);
QStringList ProtocolGroup();
QStringList ProtocolItem(int item);
QStringList Power(bool go);
QStringList AutoBox();
QStringList UnitAddress();
QStringList TrackState();

} // namespace velloran::tips
