// SPDX-License-Identifier: GPL-3.0-or-later
// Tells screen readers what a control's new state is, once it is on the screen.
#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>
#include <map>
#include <set>

class QWidget;

namespace velloran {

// With Qt 6.8 and newer, announce() hands a control's new state to the screen readers
// (QAccessibleAnnouncementEvent, from the control) when the control next paints, so never more
// often than the window paints (see PaintPacer): states that follow each other within one frame
// are announced as the last of them. A state equal to the last one announced for that control is
// not announced again. Before Qt 6.8 announce() does nothing.
class Announcer : public QObject {
public:
    static constexpr bool Available = QT_VERSION >= QT_VERSION_CHECK(6, 8, 0);

    explicit Announcer(QObject* parent = nullptr);
    // urgent: the screen reader interrupts what it says (a stop, an overload); otherwise it
    // waits until it has finished.
    void announce(QWidget* control, const QString& text, bool urgent = false);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Pending {
        QString text;
        bool urgent = false;
    };
    std::map<QObject*, Pending> m_pending;
    std::map<QObject*, QString> m_announced;
    std::set<QObject*> m_watched;
};

} // namespace velloran
