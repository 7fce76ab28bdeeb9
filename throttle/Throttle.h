// SPDX-License-Identifier: GPL-3.0-or-later
// The throttle: the central unit in use and the selected locomotive as values, and every rule
// that decides a frame. It holds what the unit last reported (the track power, the locomotive's
// speed, direction and each function, or that it is not known), what the window shows of them,
// our commands that wait for their answer (OwnCommands), the functions held by a press or for a
// time with their due times, the offs owed by failed sends, and the functions offered.
//
// It is plain code on Qt Core: no widget, no timer, no socket. Its time comes from the clock of
// its Port, its frames go out through the Port's Write (which says whether the send worked) and
// Pump (which lets the window handle its pending events, as every locomotive command does), and
// it asks the Port for a Tick when something falls due. Its Views hear what changed. No
// exception leaves it: an entry point that returns false had a send fail, and the window raises
// the error it kept. A failure ends what its input started and nothing else: the holds are all
// ended, every step of a deselection runs.
//
// The inputs may nest: a send pumps the window's events, so a report, a release, a close or
// another selection can come in while an input is still sending. Every rule reads the state
// afresh after each send.
#pragma once

#include "CanFrame.h"
#include "FunctionMask.h"
#include "OwnCommands.h"
#include "TrackLamp.h"

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace velloran {

class Throttle {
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

    // What the throttle needs of its world.
    class Port {
    public:
        virtual ~Port() = default;
        // Milliseconds of a steady clock.
        virtual std::int64_t NowMs() = 0;
        // Sends one frame to the unit at this address; false when the send failed (the window
        // keeps the error to raise it).
        virtual bool Write(const CanFrame& frame, const QString& unit) = 0;
        // Lets the window handle every pending event.
        virtual void Pump() = 0;
        // Tick() is wanted at this time or soon after.
        virtual void WakeAt(std::int64_t dueMs) = 0;
    };
    // What changed, for the views. None of them may send.
    class View {
    public:
        virtual ~View() = default;
        // Function n is shown on or off anew.
        virtual void FunctionShown(int /*function*/) {}
        // The functions of the mask are offered, or no longer.
        virtual void OfferedShown(FunctionMask /*changed*/) {}
        // The speed field shows this speed (a report: announced to a screen reader).
        virtual void SpeedShown(int /*speed*/, bool /*reported*/) {}
        // The track bar's position changed (Position()).
        virtual void PositionShown() {}
        virtual void DirectionShown() {}
        virtual void PowerShown() {}
        // A locomotive is selected: its driving controls go on.
        virtual void Selected() {}
    };

    static constexpr int OwedOffRetryMs = 1000;
    static constexpr int OwedOffGiveUpMs = 60000;

    explicit Throttle(Port& port);
    void SetView(View* view) { m_view = view ? view : &m_noView; }

    // --- The unit -------------------------------------------------------------------------
    // The unit's address (every frame goes there) and whether it is known (the command
    // controls are on).
    const QString& Unit() const { return m_unit; }
    bool UnitKnown() const { return m_unitKnown; }
    void SetUnit(const QString& unit) { m_unit = unit; }
    void SetUnitKnown(bool known) { m_unitKnown = known; }
    // Another unit (or none) is about to be used: the holds end while the old one is known.
    bool UnitChanging(const QString& next);
    LampState Power() const { return m_power; }

    // --- The locomotive -------------------------------------------------------------------
    // The UID's low half of the locomotive last accepted (0 after a deselection), its bytes
    // (kept by a deselection), whether one is selected, its protocol, and whether one has ever
    // been accepted.
    std::uint16_t Addr() const { return m_addr; }
    std::uint8_t AddrHi() const { return m_hi; }
    std::uint8_t AddrLo() const { return m_lo; }
    bool AddrValid() const { return m_valid; }
    int Protocol() const { return m_protocol; }
    bool EverAccepted() const { return m_everAccepted; }
    Target Current() const { return {m_unit, m_hi, m_lo}; }
    // The unit's address is forgotten ("Auto" checked again): no locomotive is selected, the
    // rest stays.
    void Unselect() { m_valid = false; }

    // The functions offered, and those shown on.
    FunctionMask Offered() const { return m_offered; }
    FunctionMask On() const { return m_on; }
    bool FunctionOffered(int function) const { return HasFunction(m_offered, function); }
    bool FunctionOn(int function) const { return HasFunction(m_on, function); }
    // What the unit last reported of function n: nullopt when it is not known.
    std::optional<bool> FunctionReported(int function) const;
    // The speed the field shows, the track bar's position, the position the last speed report
    // set (a change to it is not sent), the direction the arrows show.
    int SpeedShown() const { return m_speedShown; }
    int Position() const { return m_position; }
    int OldPosition() const { return m_oldPosition; }
    std::uint8_t DirectionShown() const { return m_direction; }

    // --- Inputs ---------------------------------------------------------------------------
    // A 13-byte frame of the unit in use: the system, speed, direction and function reports.
    bool Report(const CanFrame& frame);
    // Sends a frame to the unit in use, then lets the window handle its events (pump), or not
    // (GO and STOP).
    bool Send(const CanFrame& frame, bool pump);
    // The locomotive's UID (its low half) and protocol, as typed: Accept selects it.
    void SetAddr(int protocol, std::uint16_t uid) {
        m_protocol = protocol;
        m_addr = uid;
    }
    // Selects the locomotive of SetAddr: its driving controls on, its speed, direction and the
    // functions F0..maxFunction asked (each offered before its query), the functions above that
    // range cleared (a function on goes off at the new locomotive) and no longer offered, but for
    // those of listedBeyond, which are offered and asked last.
    bool Accept(int maxFunction, FunctionMask listedBeyond);
    // No locomotive selected (Addr 0); the bytes of the last one stay.
    void Deselect();
    // No function offered.
    void WithdrawOffers();
    // The unit's list changed while a locomotive is selected: listedBeyond are the functions
    // above F0..maxFunction the list names now; one no longer named is no longer offered, one
    // named anew is offered and asked.
    bool OfferListed(int maxFunction, FunctionMask listedBeyond);

    // The track bar: moved by the user (each scroll notification), or set by the program
    // (clamped to 0..1000; only a change of position counts). A position other than the one
    // the last speed report set sends its speed; when that send fails, the bar goes back to
    // the speed the field shows.
    bool Scrolled(int position);
    bool MoveBar(int position);
    bool SendSpeed(int speed);
    // A direction button: the bar to the bottom (speed 0 when it moves there), then the
    // direction command.
    bool SendDirection(std::uint8_t direction);

    // A function's box clicked, or its key or button pressed: function n to on or off.
    bool Switch(int function, bool on, Input input);
    // A press of function n acting as act says (seconds: a timed one's time): a toggle
    // switches it; a momentary one is on until Release (or EndHolds); a timed one until its
    // time has passed, or it is pressed again. Nothing for a function not offered.
    bool Press(int function, Input input, Act act, int seconds);
    // The release of what pressed function n: a momentary function held by this input goes off.
    bool Release(int function, Input input);
    bool Held(int function) const;
    // Ends every hold (the momentary ones only, with timedToo false); each off goes where its
    // on went. A failed off is owed; the others go on.
    bool EndHolds(bool timedToo);
    // The program ends: every hold's off and every owed off go out now, without pumping,
    // failures dropped; nothing is sent after that.
    void End();
    bool Ended() const { return m_ended; }
    // Whatever is due: a timed function's end, the owed offs and queries, and a look at each
    // slot whose commands all went unanswered.
    bool Tick();

    // Offs owed by failed sends, not yet sent.
    std::size_t Owed() const { return m_owed.size(); }
    const OwnCommands& Commands() const { return m_commands; }
    // Forgets every command that waits for its answer, as a long pause would.
    void ForgetCommands() { m_commands.clear(); }
    // Shows the start again (the fuzzers' start before each input): nothing reported, the bar
    // at the bottom with no position stored, no direction, every function off, no track power.
    void ShowStart();

private:
    struct Hold {
        bool active = false;
        bool pressing = false;   // its on is still sending (its release may come meanwhile)
        bool releaseDue = false; // the release (or the end) came while pressing
        Act act = Act::Toggle;
        Input input = Input::Key;
        Target target;
        std::int64_t due = 0; // a timed one's end
    };
    struct OwedOff {
        Target target;
        int function;
        std::int64_t since;
    };
    // The slots whose shown value may differ from the unit's last report once their commands
    // have all gone unanswered: bit n function n, then the speed and the direction.
    static constexpr int SlotCount = 34;
    using Slots = std::uint64_t;
    static constexpr Slots SlotBit(int slot) { return Slots{1} << slot; }

    bool SendTo(const CanFrame& frame, const QString& unit, bool pump);
    // The bar is at a new position: its speed goes out unless the last speed report set it.
    bool BarMoved();
    bool SendFunction(int function);
    void ShowFunction(int function, bool on);
    void Offer(int function, bool offered);
    bool QueryListed(FunctionMask functions);
    bool SpeedReport(const CanFrame& frame);
    bool FunctionReport(const CanFrame& frame);
    bool DirectionReport(const CanFrame& frame);
    bool SystemReport(const CanFrame& frame);
    bool Halt();
    // A report that answers an overtaken command of ours, or that must be asked about again
    // (the slot's query goes out; sent false when it failed): it changes nothing.
    bool IsHistory(const CanFrame& frame, bool& sent);
    bool Query(int slot);
    // The slot's query for the locomotive of these UID bytes.
    bool QueryOf(int slot, std::uint8_t hi, std::uint8_t lo);
    // Ends hold n: its off to where its on went, with the frames of input.
    bool EndHold(int function, Input input);
    template <typename Match> bool EndWhere(Match match);
    // The send for hold n failed: the hold is over, its off owed.
    void HoldFailed(int function);
    // A send for function n of the selected locomotive failed: it shows what the unit last
    // reported (asked again once the sends work when nothing is known).
    void SwitchFailed(int function);
    void Owe(const Target& target, int function);
    void RetryOwed(std::int64_t now);
    void Reconcile(std::int64_t now);
    // The slot is looked at once its commands have gone unanswered; a command of ours (not a
    // report) starts a new round, in which the unit is asked once.
    void Watch(int slot, bool command);
    void Wake(std::int64_t due);

    Port& m_port;
    View m_noView;
    View* m_view = &m_noView;
    OwnCommands m_commands;

    QString m_unit;
    bool m_unitKnown = false;
    LampState m_power = LampState::None;

    std::uint16_t m_addr = 0;
    std::uint8_t m_hi = 0;
    std::uint8_t m_lo = 0;
    bool m_valid = false;
    bool m_everAccepted = false;
    int m_protocol = 0;

    FunctionMask m_offered = 0;
    FunctionMask m_on = 0;
    FunctionMask m_reportedOn = 0;
    FunctionMask m_reportedKnown = 0;
    FunctionMask m_queryOwed = 0; // functions shown as unknown after a failed send
    int m_speedShown = 0;
    int m_position = SpeedMax;
    int m_oldPosition = 0;
    std::optional<int> m_speedReported;
    std::uint8_t m_direction = Direction::None;
    std::optional<std::uint8_t> m_directionReported;

    std::array<Hold, FunctionCount> m_holds{};
    std::vector<OwedOff> m_owed;
    std::int64_t m_retryDue = -1;

    Slots m_watched = 0; // slots to look at once their commands have all gone unanswered
    Slots m_asked = 0;   // of those, the ones whose query went out already
    std::int64_t m_reconcileDue = -1;

    bool m_ended = false;
};

} // namespace velloran
