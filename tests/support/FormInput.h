// SPDX-License-Identifier: GPL-3.0-or-later
// What the window tests share: input through the window's stage, as the window system delivers
// it, a wait for the events posted so far, and a watch on the message boxes that open.
#pragma once

#include <QElapsedTimer>
#include <QMessageBox>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <vector>

class QWidget;

namespace velloran::test {

// Where a click lands on a control by default: check boxes and radio items on their
// indicator, anything else in its middle.
QPoint clickPoint(const QWidget* control);
// A press and release through the control's window (at clickPoint() when pos is null).
void click(QWidget* control, QPoint pos = {});
// A key press and release through the window.
void key(QWidget* window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Shows a window and waits until it is active, then takes the focus its activation gave to its
// first control, so that a test starts with no control focused.
[[nodiscard]] bool showActive(QWidget& window);

// Lets every event posted so far run (a zero timer runs after those posted before it).
[[nodiscard]] bool flushEvents();

// Every message box shown while it lives. step runs at each tick while a box is open, inside
// the box's own event loop (never inside itself); the box is closed with OK once it returns
// true (at once without a step), or after timeoutMs in any case (then timedOut is set).
class BoxWatcher {
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon;
    };
    explicit BoxWatcher(std::function<bool(QMessageBox&)> step = {}, int timeoutMs = 5000);
    BoxWatcher(const BoxWatcher&) = delete;
    BoxWatcher& operator=(const BoxWatcher&) = delete;

    std::vector<Box> boxes;
    bool timedOut = false;
    // The boxes' texts, in order.
    QStringList texts() const;

private:
    void tick();

    std::function<bool(QMessageBox&)> m_step;
    int m_timeoutMs;
    bool m_stepping = false;
    QTimer m_timer;
    QPointer<QMessageBox> m_current;
    QElapsedTimer m_opened;
};

} // namespace velloran::test
