// SPDX-License-Identifier: GPL-3.0-or-later
// The guarded boundaries where Qt calls into the window's handlers, and the one object that
// keeps their state. An error raised in a handler ends that handler and every handler that
// called it, and is shown once in the standard error box; errors of the report handler are
// dropped; an error of a focus handler waits for the code that moved the focus and is raised
// there again. Everything here lives on the window's thread.
#pragma once

#include <QPointer>
#include <Qt>
#include <exception>
#include <functional>

class QWidget;

namespace velloran {

class TEdit;

using Handler = std::function<void()>;

// The state of the window thread's boundaries: one object, reached through current().
class EventBoundary {
public:
    static EventBoundary& current();

    // What the window's thread is doing, for code that acts from a timer of its own (input
    // from another device): a standard error box is open; a handler is running (inside a
    // guarded boundary, a focus handler or a report), also while it pumps events.
    bool errorBoxOpen() const { return m_errorBoxes > 0; }
    bool inHandler() const { return m_handlerDepth > 0; }

    // The operations behind Guard(), PumpEvents() and FocusControl().
    bool guard(const Handler& handler);
    void pump();
    void focus(QWidget* control, Qt::FocusReason reason);

    // An edit field's focus events (rule 7): its enter handler runs once per entry, its leave
    // handler only after an entry; switching programs runs neither.
    void editFocusIn(TEdit* edit, Qt::FocusReason reason);
    void editFocusOut(TEdit* edit, Qt::FocusReason reason);

private:
    friend class ReportScope;
    EventBoundary() = default;

    // Runs a handler, counted as running; its error, if it raised one.
    std::exception_ptr run(const Handler& handler);
    void runFocusHandler(TEdit* edit, const Handler& handler, bool leaving);
    void showError(const std::exception_ptr& error);

    int m_reportDepth = 0;      // > 0 while a report is handled: errors are dropped
    int m_focusDepth = 0;       // > 0 inside focus(): focus-handler errors wait for it
    int m_suppressHandlers = 0; // > 0 while a field takes the focus back: no enter handler
    int m_handlerDepth = 0;     // handlers running, nested ones included
    int m_errorBoxes = 0;       // standard error boxes open
    std::exception_ptr m_pendingError;
    QPointer<TEdit> m_enteredEdit; // whose enter handler ran last and not its leave
};

// A boundary where Qt calls into our handlers: an error ends the handler and is shown in the
// standard error box (or dropped while a report is being handled). Returns false on an error.
bool Guard(const Handler& handler);

// While alive, errors reaching a boundary are dropped (the report handler runs in one).
class ReportScope {
public:
    ReportScope();
    ~ReportScope();
    ReportScope(const ReportScope&) = delete;
    ReportScope& operator=(const ReportScope&) = delete;

private:
    int m_saved;
};

// Handles every pending event, including the datagrams that have arrived (the socket's notice,
// or a hand-off the listener posted).
// Errors raised by the handlers it runs are theirs: shown as for any other event.
void PumpEvents();

// Gives the focus to a control: nothing when it has it already; an error when it is disabled
// or hidden; otherwise the leave and enter handlers run before this returns, and an error of a
// leave handler is raised again here.
void FocusControl(QWidget* control, Qt::FocusReason reason = Qt::OtherFocusReason);

} // namespace velloran
