// SPDX-License-Identifier: GPL-3.0-or-later
// Paints a top-level window at most once per refresh of its screen.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstdint>

class QWidget;

namespace velloran {

// Qt paints (and hands the result to the window system) at the first event pumping after any
// change, so a window whose handlers pump after every frame they send would paint for every
// frame. Here a change that comes a frame or more after the last paint is painted at once, as
// before; a change within a frame of it is painted when that frame is over, together with
// whatever else changed meanwhile. So a changed control shows its new state within one frame
// of the screen, and every event other than the window's paint request (input, the listener's
// hand-off) is handled as before.
class PaintPacer : public QObject {
public:
    explicit PaintPacer(QWidget* window);
    // The length of a frame: one refresh of the window's screen (60 per second when unknown).
    std::int64_t frameNs() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paintNow();

    QWidget* m_window;
    QElapsedTimer m_lastPaint;
    QTimer m_deferred;
    bool m_passing = false;
};

} // namespace velloran
