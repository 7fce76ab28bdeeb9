// SPDX-License-Identifier: GPL-3.0-or-later
#include "PaintPacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>

namespace velloran {

// Filters the window's update requests: one that comes a frame or more after the last paint
// passes, an earlier one is held back and a single-shot timer sends a replacement, which m_passing
// lets through this same filter.
PaintPacer::PaintPacer(QWidget* window) : QObject(window), m_window(window) {
    m_deferred.setSingleShot(true);
    m_deferred.setTimerType(Qt::PreciseTimer);
    connect(&m_deferred, &QTimer::timeout, this, [this] { paintNow(); });
    window->installEventFilter(this);
}

std::int64_t PaintPacer::frameNs() const {
    const QScreen* screen = m_window->screen();
    const qreal hz = screen ? screen->refreshRate() : 0;
    // No screen, or a rate outside 1 to 1000 Hz, counts as 60 Hz: 16666666 ns.
    return static_cast<std::int64_t>(1e9 / (hz >= 1 && hz <= 1000 ? hz : 60));
}

bool PaintPacer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window || event->type() != QEvent::UpdateRequest || m_passing)
        return false;
    // Qt asks for no other paint before it has had this one: the deferred paint covers every
    // change made meanwhile.
    if (m_deferred.isActive())
        return true;
    const std::int64_t frame = frameNs();
    // Before the first paint a whole frame counts as elapsed, so that paint is not delayed.
    const std::int64_t since = m_lastPaint.isValid() ? m_lastPaint.nsecsElapsed() : frame;
    if (since >= frame) {
        m_lastPaint.start();
        return false;
    }
    // Rounded up to whole milliseconds: with 6666666 ns left, the timer gets 7.
    m_deferred.start(static_cast<int>((frame - since + 999999) / 1000000));
    return true;
}

void PaintPacer::paintNow() {
    m_lastPaint.start();
    QEvent request(QEvent::UpdateRequest);
    m_passing = true;
    QCoreApplication::sendEvent(m_window, &request);
    m_passing = false;
}

} // namespace velloran
