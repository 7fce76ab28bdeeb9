// SPDX-License-Identifier: GPL-3.0-or-later
#include "Announcer.h"

#include <QAccessible>
#include <QEvent>
#include <QWidget>

namespace velloran {

// Delays each control's text until that control paints: announce() stores it as pending and
// requests a repaint, then the event filter takes it out at the Paint event, records it as
// announced and sends it. All three containers are keyed by the control's address.
Announcer::Announcer(QObject* parent) : QObject(parent) {}

void Announcer::announce(QWidget* control, const QString& text, bool urgent) {
    if (!Available)
        return;
    const auto last = m_announced.find(control);
    if (last != m_announced.end() && last->second == text) {
        // Back to what was said last before the state in between painted: nothing new.
        m_pending.erase(control);
        return;
    }
    if (m_watched.insert(control).second) {
        control->installEventFilter(this);
        // A later control may be allocated at the same address; entries left behind would keep it
        // from being watched and could silence its first text.
        connect(control, &QObject::destroyed, this, [this](QObject* gone) {
            m_pending.erase(gone);
            m_announced.erase(gone);
            m_watched.erase(gone);
        });
    }
    m_pending[control] = Pending{text, urgent};
    control->update(); // also when the text shown is already this one
}

bool Announcer::eventFilter(QObject* watched, QEvent* event) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    if (event->type() == QEvent::Paint) {
        const auto it = m_pending.find(watched);
        if (it != m_pending.end()) {
            const Pending pending = it->second;
            // Taken out before sending, so later paints of the same control don't repeat the text.
            m_pending.erase(it);
            m_announced[watched] = pending.text;
            QAccessibleAnnouncementEvent announcement(watched, pending.text);
            announcement.setPoliteness(pending.urgent
                                           ? QAccessible::AnnouncementPoliteness::Assertive
                                           : QAccessible::AnnouncementPoliteness::Polite);
            QAccessible::updateAccessibility(&announcement);
        }
    }
#else
    Q_UNUSED(watched)
    Q_UNUSED(event)
#endif
    return false;
}

} // namespace velloran
