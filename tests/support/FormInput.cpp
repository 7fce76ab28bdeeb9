// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormInput.h"

#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <utility>

namespace velloran::test {

// Sends test input to a control's top-level window, so Qt's own dispatch finds the receiving
// widget. The other functions bring a window to the active state and drain posted events.
// BoxWatcher polls from a 10 ms timer, which keeps firing inside a message box's own event loop,
// and there records and closes the box.
QPoint clickPoint(const QWidget* control) {
    if (qobject_cast<const QCheckBox*>(control) || qobject_cast<const QRadioButton*>(control))
        return QPoint(8, control->height() / 2);
    return control->rect().center();
}

void click(QWidget* control, QPoint pos) {
    QWidget* window = control->window();
    // A null pos selects the default point, so QPoint(0, 0) cannot be used to click a control's
    // top-left corner.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      control->mapTo(window, pos.isNull() ? clickPoint(control) : pos));
}

void key(QWidget* window, int key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(window->windowHandle(), static_cast<Qt::Key>(key), modifiers);
}

bool showActive(QWidget& window) {
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        return false;
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
    return QApplication::focusWidget() == nullptr;
}

bool flushEvents() {
    bool done = false;
    QTimer::singleShot(0, qApp, [&done] { done = true; });
    return QTest::qWaitFor([&done] { return done; });
}

BoxWatcher::BoxWatcher(std::function<bool(QMessageBox&)> step, int timeoutMs)
    : m_step(std::move(step)), m_timeoutMs(timeoutMs) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    m_timer.start(10);
}

QStringList BoxWatcher::texts() const {
    QStringList out;
    for (const Box& box : boxes)
        out << box.text;
    return out;
}

void BoxWatcher::tick() {
    // A step may pump events, and with them this timer.
    if (m_stepping)
        return;
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    // A box stays open over many ticks but is recorded only on the first. m_current becomes null
    // when its box is destroyed, so a later box at the same address still counts as new.
    if (box != m_current) {
        m_current = box;
        m_opened.start();
        boxes.push_back({box->windowTitle(), box->text(), box->icon()});
    }
    const bool late = m_opened.elapsed() > m_timeoutMs;
    if (late)
        timedOut = true;
    bool done = true;
    // Past the timeout the step is skipped and done stays true, so a step that keeps returning
    // false cannot hold the box open.
    if (!late && m_step) {
        m_stepping = true;
        done = m_step(*box);
        m_stepping = false;
    }
    if (done)
        box->done(QMessageBox::Ok);
}

} // namespace velloran::test
