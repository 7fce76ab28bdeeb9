// SPDX-License-Identifier: GPL-3.0-or-later
// The momentary and timed functions of the selected locomotive, as the unit's list marks them:
// a momentary function is on from the press of its key, box or controller button to that
// input's release; a timed one is on until its time has passed (or it is pressed again). Each
// hold remembers where its on went (the unit and the locomotive), and its off goes there, also
// when another locomotive or another unit has been chosen meanwhile, or when the program ends.
//
// A send that fails ends the hold it was for: no hold is left pressing, and the off (which may
// be owed: the on may have gone out) is sent again each second, quietly, until it goes out or
// OwedOffGiveUpMs have passed, and once more when the program ends.
//
// The holds talk to the window through the small interface Window; they keep no widget.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <cstdint>
#include <vector>

namespace velloran {

class FunctionHolds : public QObject {
public:
    // How a function acts, as the unit's list says (a toggle when it does not name it).
    enum class Act { Toggle, Momentary, Timed };
    // The input that pressed a function: each switches it with the frames it sends for a toggle
    // (a key two, a click and a controller's button one).
    enum class Input { Key, Click, Controller };
    // Where an on went: the unit's address and the locomotive's UID bytes.
    struct Target {
        QString unit;
        std::uint8_t hi = 0;
        std::uint8_t lo = 0;
        bool operator==(const Target&) const = default;
    };

    class Window {
    public:
        virtual ~Window() = default;
        // The selected locomotive, at the unit in use.
        virtual Target CurrentTarget() const = 0;
        // Function n's box to on or off, with the frames of the input (the current locomotive).
        virtual void SwitchFunction(int function, bool on, Input input) = 0;
        // Function n off at a target that is no longer the selected one: the frames of the input;
        // with pump false plainly (the program ends), errors raised as by any send.
        virtual void SendFunctionOff(const Target& target, int function, Input input,
                                     bool pump) = 0;
    };

    static constexpr int OwedOffRetryMs = 1000;
    static constexpr int OwedOffGiveUpMs = 60000;

    explicit FunctionHolds(Window& window, QObject* parent = nullptr);

    // A press of a momentary or timed function (seconds: a timed one's time), whose box is off or
    // (a timed one) on: a momentary one goes on until Release; a timed one goes on until its
    // time has passed, or off when it is pressed again or was on already.
    void Press(int function, Act act, int seconds, Input input, bool isOn);
    // The release of what pressed function n: a momentary function held by this input goes off.
    void Release(int function, Input input);
    // Ends every hold (the momentary ones only, with timedToo false).
    void EndAll(bool timedToo);
    // Ends the holds whose on went elsewhere than to the current target.
    void EndOthers();
    // The program ends: every hold's off and every owed off go out now, plainly, errors dropped.
    void EndAllForExit() noexcept;
    bool Held(int function) const;
    // Offs owed by a failed send, not yet sent.
    std::size_t Owed() const { return m_owed.size(); }

private:
    struct Hold {
        bool active = false;
        bool pressing = false;   // its on is still sending (its release may come meanwhile)
        bool releaseDue = false; // the release (or the end) came while pressing
        Act act = Act::Toggle;
        Input input = Input::Key;
        Target target;
        QTimer* timer = nullptr; // timed functions
    };
    struct OwedOff {
        Target target;
        int function;
        qint64 since;
    };
    // Ends the hold of function n now: its off to where its on went, with the frames of input.
    void End(int function, Input input);
    // Ends the holds that match.
    template <typename Match> void EndWhere(Match match);
    // The send for function n failed: the hold is over, its off owed.
    void Failed(int function);
    void RetryOwed();

    Window& m_window;
    std::array<Hold, 32> m_holds{};
    std::vector<OwedOff> m_owed;
    QTimer m_retry;
};

} // namespace velloran
