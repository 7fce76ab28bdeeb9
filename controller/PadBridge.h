// SPDX-License-Identifier: GPL-3.0-or-later
// Game controllers as the window's throttle: takes what SDL saw (PadThread, on a thread of its
// own), feeds it to the mapping, and runs the actions through the window's own handlers, as
// FormKeyDown and the clicks do, so every frame comes from the same code as for the mouse and
// the keyboard. An action never runs inside another handler: what comes meanwhile waits in a
// queue and runs, in order, once that handler has returned. Each controller's light follows
// the status lamp, and it rumbles when the lamp turns red after a go.
//
// The window's thread is woken only when a controller reports something, and every 8 ms while
// a held control acts on its own (D-pad repeat, stick) or actions wait.
#pragma once

#include "ControllerMapping.h"
#include "TrackLamp.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

namespace velloran {

class TMainForm;

namespace pad {
class PadThread;
struct PadEvent;
} // namespace pad

class PadBridge : public QObject {
public:
    // What the window's thread is doing; when not given, the window's event boundary says.
    struct Hooks {
        // True while one of the window's handlers runs (it may be pumping events).
        std::function<bool()> handlerRunning;
        // True while an error box is open: by default the standard error box or any other modal
        // box of the window's thread (the invalid address's message box).
        std::function<bool()> errorBoxOpen;
        // True once the unit's locomotive list has been fetched in this session (D-pad left
        // and right do nothing before); when not given, the window's picker says.
        std::function<bool()> listFetched;
    };

    // Starts SDL at once when startNow (and waits for it), else from the event loop, once the
    // window shows. Without SDL or without a controller the window works exactly as without
    // this object; a failing SDL is reported once on stderr.
    explicit PadBridge(TMainForm& form, Hooks hooks = {}, bool startNow = false);
    // Not a child of the window: destroy it before the window. The lights go dark.
    ~PadBridge() override;

    // How often SDL is polled: with no controller, with one, while a held control acts.
    static constexpr int IdleMs = 500;
    static constexpr int AttachedMs = 16;
    static constexpr int MovingMs = 8;

    // The window's situation as the map reads it.
    pad::Context context() const;

    // --- For tests and the benchmark ------------------------------------------------------
    bool started() const;
    std::size_t controllers() const;
    // How often SDL is polled now.
    int pollInterval() const;
    // What SDL cost to start, in microseconds (0 before the start).
    std::int64_t initMicroseconds() const;
    // Polls SDL now and handles what it saw, instead of waiting.
    void pollNow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void start(bool wait);
    void handle(const std::vector<pad::PadEvent>& events);
    void runQueue();
    void run(const pad::Action& action);
    // Chooses the previous (step -1) or the next (step +1) locomotive of the unit's list, as
    // choosing it in the picker does (nothing before the list has been fetched).
    void chooseListedLocomotive(int step);
    void lampShown(LampState state);
    void schedule();
    bool busy() const;

    TMainForm& m_form;
    Hooks m_hooks;
    std::unique_ptr<pad::PadThread> m_pads;
    bool m_failureTold = false;
    pad::Mapping m_mapping;
    std::deque<pad::Action> m_queue;
    QTimer m_timer; // the mapping's own time while something acts or waits
    QElapsedTimer m_clock;
    int m_running = 0;                  // > 0 while an action of ours runs
    LampState m_lamp = LampState::None; // the status lamp as last shown
};

} // namespace velloran
