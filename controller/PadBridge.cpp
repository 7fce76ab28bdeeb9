// SPDX-License-Identifier: GPL-3.0-or-later
#include "PadBridge.h"

#include "Boundary.h"
#include "LocomotiveSession.h"
#include "PadThread.h"
#include "UMainForm.h"

#include <QApplication>
#include <QEvent>
#include <cstdio>

namespace velloran {

PadBridge::PadBridge(TMainForm& form, Hooks hooks, bool startNow)
    : m_form(form), m_hooks(std::move(hooks)) {
    if (!m_hooks.handlerRunning)
        m_hooks.handlerRunning = [] { return EventBoundary::current().inHandler(); };
    // An error box: the standard one of a failed handler, or the window's own message box (the
    // invalid address's); both are modal.
    if (!m_hooks.errorBoxOpen)
        m_hooks.errorBoxOpen = [] {
            return EventBoundary::current().errorBoxOpen() ||
                   QApplication::activeModalWidget() != nullptr;
        };
    if (!m_hooks.listFetched)
        m_hooks.listFetched = [this] { return m_form.Session().Fetched(); };
    static_assert(IdleMs == pad::PadThread::IdleMs && AttachedMs == pad::PadThread::AttachedMs &&
                  MovingMs == pad::PadThread::MovingMs);
    m_clock.start();
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(MovingMs);
    // What the controllers reported meanwhile first: a release that came while the window's
    // thread was held up stops a repeat before it acts again.
    connect(&m_timer, &QTimer::timeout, this,
            [this] { handle(m_pads ? m_pads->take() : std::vector<pad::PadEvent>{}); });
    m_lamp = form.lampState();
    form.OnStateShown = [this](LampState state) { lampShown(state); };
    form.installEventFilter(this);
    if (startNow)
        start(true);
    else
        QTimer::singleShot(0, this, [this] { start(false); });
}

PadBridge::~PadBridge() {
    m_form.OnStateShown = nullptr;
    m_form.removeEventFilter(this);
    m_pads.reset(); // the lights go dark
}

void PadBridge::start(bool wait) {
    if (m_pads)
        return;
    // The SDL thread wakes the window's thread only when it has something to say.
    m_pads = std::make_unique<pad::PadThread>([this] {
        QMetaObject::invokeMethod(
            this, [this] { handle(m_pads->take()); }, Qt::QueuedConnection);
    });
    if (wait)
        m_pads->waitStarted();
}

bool PadBridge::started() const {
    return m_pads && m_pads->ok();
}

std::size_t PadBridge::controllers() const {
    return started() ? m_pads->count() : 0;
}

int PadBridge::pollInterval() const {
    return started() ? m_pads->interval() : IdleMs;
}

std::int64_t PadBridge::initMicroseconds() const {
    return m_pads ? m_pads->initMicroseconds() : 0;
}

void PadBridge::pollNow() {
    if (started())
        handle(m_pads->pollNow());
}

pad::Context PadBridge::context() const {
    pad::Context c;
    c.unitKnown = m_form.CS2_IP_Got();
    c.locoSelected = m_form.AddrValid();
    c.locoAccepted = m_form.LocomotiveAccepted();
    c.windowActive = m_form.isActiveWindow();
    c.errorBoxOpen = m_hooks.errorBoxOpen();
    c.listFetched = m_hooks.listFetched();
    // The functions offered, as the window's tooltips and boxes show them.
    c.boxesEnabled = m_form.FunctionsOffered();
    return c;
}

bool PadBridge::busy() const {
    return m_running > 0 || m_hooks.handlerRunning();
}

bool PadBridge::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_form && started()) {
        if (event->type() == QEvent::Close)
            m_pads->setLight(0, 0, 0);
        else if (event->type() == QEvent::WindowDeactivate ||
                 event->type() == QEvent::WindowActivate) {
            // Held controls stop acting at once; after an activation the stick must come back
            // to its dead zone first. The mapping sees the change now, the actions run later.
            pad::Context ctx = context();
            ctx.windowActive = event->type() == QEvent::WindowActivate;
            std::vector<pad::Action> actions;
            m_mapping.tick(m_clock.elapsed(), ctx, actions);
            m_queue.insert(m_queue.end(), actions.begin(), actions.end());
            QTimer::singleShot(0, this, [this] { handle({}); });
        }
    }
    return false;
}

void PadBridge::handle(const std::vector<pad::PadEvent>& events) {
    if (!m_pads || !m_pads->started())
        return;
    if (!m_pads->ok()) {
        if (!m_failureTold)
            std::fprintf(stderr, "velloran-loc: no game controllers: SDL did not start (%s)\n",
                         m_pads->error().c_str());
        m_failureTold = true;
        return;
    }
    std::vector<pad::Action> actions;
    const std::int64_t now = m_clock.elapsed();
    const pad::Context ctx = context();
    for (const pad::PadEvent& e : events) {
        switch (e.kind) {
        case pad::PadEvent::Added: {
            m_mapping.connect(e.id, now);
            const LampRgb c = LookOf(m_lamp).fill;
            m_pads->setLight(e.id, c.r, c.g, c.b);
            break;
        }
        case pad::PadEvent::Removed:
            m_mapping.disconnect(e.id, actions);
            break;
        case pad::PadEvent::ButtonDown:
        case pad::PadEvent::ButtonUp:
            if (e.control < int(pad::Button::Count))
                m_mapping.button(e.id, pad::Button(e.control), e.kind == pad::PadEvent::ButtonDown,
                                 now, ctx, actions);
            break;
        case pad::PadEvent::AxisMotion:
            if (e.control < int(pad::Axis::Count))
                m_mapping.axis(e.id, pad::Axis(e.control), e.value, now, ctx);
            break;
        }
    }
    m_mapping.tick(now, ctx, actions);
    m_queue.insert(m_queue.end(), actions.begin(), actions.end());
    if (!busy())
        runQueue();
    schedule();
}

void PadBridge::runQueue() {
    while (!m_queue.empty() && !busy()) {
        const pad::Action action = m_queue.front();
        m_queue.pop_front();
        // The situation may have changed while the action waited.
        if (!pad::Allowed(action, context()))
            continue;
        ++m_running;
        // An error ends the action and is shown as for any other event.
        Guard([this, &action] { run(action); });
        --m_running;
    }
}

void PadBridge::run(const pad::Action& action) {
    TMainForm& f = m_form;
    switch (action.kind) {
    case pad::Action::SpeedStep: // as keypad plus and minus
        f.StepSpeed(action.value > 0);
        break;
    case pad::Action::SpeedBy:
        f.ChangeSpeedBy(-action.value);
        break;
    case pad::Action::Forward:
        f.buForwardClick();
        break;
    case pad::Action::Reverse:
        f.buReverseClick();
        break;
    case pad::Action::DirectionReverse:
        f.buDirectionReverseClick();
        break;
    case pad::Action::ToggleFunction:
        // As a click on the box: its change rule sends the one frame (a momentary function is
        // on until the button's release, a timed one for its time).
        f.PressFunction(action.value, TMainForm::FunctionInput::Controller);
        break;
    case pad::Action::ReleaseFunction:
        f.ReleaseFunction(action.value, TMainForm::FunctionInput::Controller);
        break;
    case pad::Action::Go:
        f.buGOClick();
        break;
    case pad::Action::Stop:
        f.buStopClick();
        break;
    case pad::Action::ListedLocomotive:
        chooseListedLocomotive(action.value);
        break;
    case pad::Action::EmergencyStop:
        f.EmergencyStopLocomotive();
        break;
    }
}

void PadBridge::chooseListedLocomotive(int step) {
    m_form.ChooseListedNeighbour(step);
}

void PadBridge::lampShown(LampState state) {
    // Called from the report handler: only note it and tell the SDL thread.
    const bool wasGo = m_lamp == LampState::Go;
    m_lamp = state;
    if (!started())
        return;
    const LampRgb c = LookOf(state).fill;
    m_pads->setLight(c.r, c.g, c.b);
    // The lamp turned red (a stop or an overload) after a go.
    if (wasGo && state != LampState::Go)
        m_pads->rumble(300);
}

void PadBridge::schedule() {
    const bool moving = m_mapping.moving();
    m_pads->setMoving(moving);
    if (moving || !m_queue.empty()) {
        if (!m_timer.isActive())
            m_timer.start();
    } else {
        m_timer.stop();
    }
}

} // namespace velloran
