// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's help: every control's tooltip (the keys that do the same, and what the
// unit's list says of the selected locomotive), redrawn when the keyboard's layout changes, and
// the user's guide on F1.
#include "UMainForm.h"

#include "FunctionKinds.h"
#include "KeyPosition.h"
#include "LocomotiveList.h"
#include "Tooltips.h"

#include <QDesktopServices>
#include <QHelpEvent>
#include <QToolTip>
#include <QUrl>

namespace velloran {

namespace {
// A tooltip (rich text), and the same as plain text for screen readers, which would otherwise
// be given the tooltip's markup.
void SetTip(QWidget* control, const QString& tip) {
    if (control->toolTip() == tip)
        return;
    control->setToolTip(tip);
    control->setAccessibleDescription(tips::PlainText(tip));
}
} // namespace

bool TMainForm::event(QEvent* event) {
    // The function boxes name their keys on the keyboard in use.
    if (event->type() == QEvent::KeyboardLayoutChange)
        Guard([this] { ShowLocomotiveTips(); });
    // A control's tooltip, should a help event reach the window past the control (Qt gives a
    // disabled control its own help event; this holds the grey window's tooltips on a Qt that
    // would not).
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        for (QWidget* w = childAt(help->pos()); w && w != this; w = w->parentWidget()) {
            if (!w->toolTip().isEmpty()) {
                QToolTip::showText(help->globalPos(), w->toolTip(), w);
                return true;
            }
        }
    }
    return QWidget::event(event);
}

void TMainForm::ShowTips() {
    for (const ControlRow& row : ControlRows())
        if (row.tip)
            SetTip(row.control, tips::Compose({}, row.tip()));
    for (int i = 0; i < rgProtocol->ItemCount(); ++i)
        SetTip(rgProtocol->Item(i), tips::Compose({}, tips::ProtocolItem(i)));
    ShowLocomotiveTips();
}

void TMainForm::ShowLocomotiveTips() {
    const Locomotive* loco = ListedLocomotive();
    SetTip(edAddr, tips::Compose(loco ? loco->name : QString(), tips::Address()));
    const KeyboardLayout layout = KeyboardLayoutInUse();
    for (int n = 0; n < FunctionCount; ++n) {
        const QString kind = loco && FunctionOffered(n)
                                 ? FunctionKindText(loco->functions[static_cast<std::size_t>(n)])
                                 : QString();
        SetTip(cbFxx[static_cast<std::size_t>(n)],
               tips::Compose(kind, tips::FunctionBox(n, layout)));
    }
    RefreshFunctionsPanel();
}

void TMainForm::OpenGuide() {
    const QString guide = FindGuide(GuideFiles, UserLanguageIsFrench());
    if (!guide.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(guide));
}

} // namespace velloran
