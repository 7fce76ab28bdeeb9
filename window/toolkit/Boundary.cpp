// SPDX-License-Identifier: GPL-3.0-or-later
#include "Boundary.h"

#include "ErrorBox.h"
#include "NativeWindows.h"
#include "ToolkitRules.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <utility>

namespace velloran {

namespace {
// Counts one more for as long as it lives.
class Nested {
public:
    explicit Nested(int& depth) : m_depth(depth) { ++m_depth; }
    ~Nested() { --m_depth; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;

private:
    int& m_depth;
};

QString textOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return ErrorText(e);
    } catch (...) {
        return QStringLiteral("Erreur inconnue");
    }
}

bool isActivation(Qt::FocusReason reason) {
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}
} // namespace

EventBoundary& EventBoundary::current() {
    static EventBoundary boundary;
    return boundary;
}

void EventBoundary::showError(const std::exception_ptr& error) {
    if (m_errorBoxes > 0) {
        // One box at a time: an error of a handler that ran while the box is open (a timer's)
        // is named on stderr only.
        std::fprintf(stderr, "velloran-loc: error while an error box is open: %s\n",
                     textOf(error).simplified().toLocal8Bit().constData());
        return;
    }
    const Nested open(m_errorBoxes);
    ShowErrorBox(QApplication::activeWindow(), textOf(error));
}

std::exception_ptr EventBoundary::run(const Handler& handler) {
    const Nested running(m_handlerDepth);
    try {
        handler();
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

bool EventBoundary::guard(const Handler& handler) {
    if (!handler)
        return true;
    const std::exception_ptr error = run(handler);
    if (!error)
        return true;
    // The handler has ended when its error is shown.
    if (m_reportDepth == 0)
        showError(error);
    return false;
}

void EventBoundary::pump() {
    // The events handled here are events of their own: their errors are shown as usual.
    const int savedReport = std::exchange(m_reportDepth, 0);
    const int savedFocus = std::exchange(m_focusDepth, 0);
    std::exception_ptr savedError = std::exchange(m_pendingError, nullptr);
    if (MessagesWaiting())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    else
        QCoreApplication::sendPostedEvents(); // all that processEvents() would have handled
    m_reportDepth = savedReport;
    m_focusDepth = savedFocus;
    m_pendingError = std::move(savedError);
}

void EventBoundary::focus(QWidget* control, Qt::FocusReason reason) {
    if (!control->isEnabled() || !control->isVisible())
        RaiseError(QStringLiteral("Impossible de focaliser une fenêtre désactivée ou invisible"));
    if (control->window()->focusWidget() == control && control->hasFocus())
        return;
    std::exception_ptr saved = std::exchange(m_pendingError, nullptr);
    ++m_focusDepth;
    control->setFocus(reason);
    --m_focusDepth;
    std::exception_ptr error = std::exchange(m_pendingError, std::move(saved));
    if (error)
        std::rethrow_exception(error);
}

// An enter or leave handler, run from inside Qt's focus change.
void EventBoundary::runFocusHandler(TEdit* edit, const Handler& handler, bool leaving) {
    const std::exception_ptr error = run(handler);
    if (!error)
        return;
    if (leaving) {
        // The field keeps the focus and its text is selected (rule 7).
        ++m_suppressHandlers;
        edit->setFocus(Qt::OtherFocusReason);
        --m_suppressHandlers;
        edit->selectAll();
    }
    if (m_focusDepth > 0) {
        if (!m_pendingError)
            m_pendingError = error;
    } else if (m_reportDepth == 0) {
        // The user moved the focus: show the error once Qt's focus change is over.
        QTimer::singleShot(0, qApp, [this, error] { showError(error); });
    }
}

void EventBoundary::editFocusIn(TEdit* edit, Qt::FocusReason reason) {
    if (m_enteredEdit == edit)
        return; // the window came back to the front, or no real move
    m_enteredEdit = edit;
    if (reason != Qt::MouseFocusReason)
        edit->selectAll();
    if (m_suppressHandlers == 0 && edit->OnEnter)
        runFocusHandler(edit, edit->OnEnter, false);
}

void EventBoundary::editFocusOut(TEdit* edit, Qt::FocusReason reason) {
    // Switching to another program or opening a popup leaves the field entered.
    if (isActivation(reason) || m_enteredEdit != edit)
        return;
    m_enteredEdit = nullptr;
    // A field that is disabled while it has the focus is not evaluated.
    if (m_suppressHandlers == 0 && edit->isEnabled() && edit->OnExit)
        runFocusHandler(edit, edit->OnExit, true);
}

bool Guard(const Handler& handler) {
    return EventBoundary::current().guard(handler);
}

ReportScope::ReportScope() : m_saved(EventBoundary::current().m_reportDepth) {
    EventBoundary& boundary = EventBoundary::current();
    ++boundary.m_reportDepth;
    ++boundary.m_handlerDepth;
}

ReportScope::~ReportScope() {
    EventBoundary& boundary = EventBoundary::current();
    boundary.m_reportDepth = m_saved;
    --boundary.m_handlerDepth;
}

void PumpEvents() {
    EventBoundary::current().pump();
}

void FocusControl(QWidget* control, Qt::FocusReason reason) {
    EventBoundary::current().focus(control, reason);
}

} // namespace velloran
