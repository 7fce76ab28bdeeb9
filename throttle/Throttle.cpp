// SPDX-License-Identifier: GPL-3.0-or-later
#include "Throttle.h"

#include <algorithm>
#include <utility>

namespace velloran {

namespace {
// A key switches a function with two identical frames (the box's change rule, then the key's
// own call); a click and a controller's button with one.
int FramesOf(Throttle::Input input) {
    return input == Throttle::Input::Key ? 2 : 1;
}

// The slot of our command or query, or of the unit's report: F0..F31 by number, then the speed
// and the direction; -1 for any other frame.
int SlotOf(const CanFrame& frame) {
    switch (frame.command() & ~1u) {
    case Command::Speed:
        return OwnCommands::SpeedSlot;
    case Command::Direction:
        return OwnCommands::DirectionSlot;
    case Command::Function:
        return frame[9] < FunctionCount ? frame[9] : -1;
    default:
        return -1;
    }
}
} // namespace

Throttle::Throttle(Port& port) : m_port(port), m_commands([&port] { return port.NowMs(); }) {}

std::optional<bool> Throttle::FunctionReported(int function) const {
    if (!HasFunction(m_reportedKnown, function))
        return std::nullopt;
    return HasFunction(m_reportedOn, function);
}

// ---------------------------------------------------------------------------------------------
// Sending

bool Throttle::SendTo(const CanFrame& frame, const QString& unit, bool pump) {
    if (m_ended || !m_port.Write(frame, unit))
        return false;
    m_commands.sent(frame);
    const int slot = SlotOf(frame);
    if (slot >= 0 && m_valid && unit == m_unit && frame[7] == m_hi && frame[8] == m_lo)
        Watch(slot, true);
    if (pump)
        m_port.Pump();
    return true;
}

bool Throttle::Send(const CanFrame& frame, bool pump) {
    return SendTo(frame, m_unit, pump);
}

bool Throttle::SendFunction(int function) {
    return SendTo(
        BuildFunctionSet(m_hi, m_lo, static_cast<std::uint8_t>(function), FunctionOn(function)),
        m_unit, true);
}

bool Throttle::Query(int slot) {
    return QueryOf(slot, m_hi, m_lo);
}

bool Throttle::QueryOf(int slot, std::uint8_t hi, std::uint8_t lo) {
    switch (slot) {
    case OwnCommands::SpeedSlot:
        return SendTo(BuildSpeedQuery(hi, lo), m_unit, true);
    case OwnCommands::DirectionSlot:
        return SendTo(BuildDirectionQuery(hi, lo), m_unit, true);
    default:
        return SendTo(BuildFunctionQuery(hi, lo, static_cast<std::uint8_t>(slot)), m_unit, true);
    }
}

void Throttle::Wake(std::int64_t due) {
    m_port.WakeAt(due);
}

// ---------------------------------------------------------------------------------------------
// The functions shown and offered

void Throttle::ShowFunction(int function, bool on) {
    if (FunctionOn(function) == on)
        return;
    m_on ^= FunctionBit(function);
    m_view->FunctionShown(function);
}

void Throttle::Offer(int function, bool offered) {
    if (FunctionOffered(function) == offered)
        return;
    m_offered ^= FunctionBit(function);
    m_view->OfferedShown(FunctionBit(function));
}

void Throttle::SwitchFailed(int function) {
    if (m_ended)
        return;
    if (const std::optional<bool> reported = FunctionReported(function)) {
        ShowFunction(function, *reported);
        return;
    }
    ShowFunction(function, false);
    m_queryOwed |= FunctionBit(function);
    if (m_retryDue < 0) {
        m_retryDue = m_port.NowMs() + OwedOffRetryMs;
        Wake(m_retryDue);
    }
}

bool Throttle::Switch(int function, bool on, Input input) {
    const Target target = Current();
    // The box's change rule sends its new state when it changes; a key sends it once more,
    // unless another locomotive or unit was chosen meanwhile (its box is not the one pressed).
    if (FunctionOn(function) != on) {
        ShowFunction(function, on);
        if (!SendFunction(function)) {
            SwitchFailed(function);
            return false;
        }
    }
    if (FramesOf(input) == 2 && Current() == target && !SendFunction(function)) {
        SwitchFailed(function);
        return false;
    }
    // The hand's newer command for the function supersedes an off owed there (an echo of a
    // report does not: the off still goes out).
    std::erase_if(m_owed,
                  [&](const OwedOff& o) { return o.target == target && o.function == function; });
    return true;
}

// ---------------------------------------------------------------------------------------------
// Selecting a locomotive

bool Throttle::Accept(int maxFunction, FunctionMask listedBeyond) {
    const std::uint16_t uid = m_addr;
    m_valid = true;
    m_everAccepted = true;
    m_view->Selected();
    m_hi = static_cast<std::uint8_t>(uid / 256);
    m_lo = static_cast<std::uint8_t>(uid % 256);
    // Held and timed functions of another locomotive go off; this selection starts from what
    // the unit answers to its queries, whatever was sent to this locomotive before.
    const Target current = Current();
    const bool ended = EndWhere([&current](const Hold& h) { return !(h.target == current); });
    m_commands.forget(uid);
    m_reportedKnown = 0;
    m_reportedOn = 0;
    m_queryOwed = 0;
    m_speedReported.reset();
    m_directionReported.reset();
    m_watched = 0;
    m_asked = 0;

    if (!SendTo(BuildSpeedQuery(m_hi, m_lo), m_unit, true) ||
        !SendTo(BuildDirectionQuery(m_hi, m_lo), m_unit, true))
        return false;
    for (int n = 0; n <= maxFunction && n < FunctionCount; ++n) {
        Offer(n, true);
        if (!SendTo(BuildFunctionQuery(m_hi, m_lo, static_cast<std::uint8_t>(n)), m_unit, true))
            return false;
    }
    for (int n = maxFunction + 1; n < FunctionCount; ++n) {
        if (HasFunction(listedBeyond, n))
            continue;
        // Cleared: a function on goes off at the new locomotive.
        if (FunctionOn(n)) {
            ShowFunction(n, false);
            if (!SendFunction(n))
                return false;
        }
        Offer(n, false);
    }
    return QueryListed(listedBeyond) && ended;
}

void Throttle::Deselect() {
    m_addr = 0;
    m_valid = false;
}

void Throttle::WithdrawOffers() {
    for (int n = 0; n < FunctionCount; ++n)
        Offer(n, false);
}

bool Throttle::QueryListed(FunctionMask functions) {
    const std::uint8_t hi = m_hi;
    const std::uint8_t lo = m_lo;
    for (int n = 0; n < FunctionCount; ++n) {
        if (!HasFunction(functions, n))
            continue;
        // Another selection came meanwhile (input handled while a query went out): it sends
        // its own queries.
        if (!m_valid || m_hi != hi || m_lo != lo)
            return true;
        Offer(n, true);
        if (!SendTo(BuildFunctionQuery(hi, lo, static_cast<std::uint8_t>(n)), m_unit, true))
            return false;
    }
    return true;
}

bool Throttle::OfferListed(int maxFunction, FunctionMask listedBeyond) {
    if (!m_valid)
        return true;
    FunctionMask added = 0;
    for (int n = maxFunction + 1; n < FunctionCount; ++n) {
        if (!HasFunction(listedBeyond, n))
            Offer(n, false);
        else if (!FunctionOffered(n))
            added |= FunctionBit(n);
    }
    return QueryListed(added);
}

bool Throttle::UnitChanging(const QString& next) {
    // Held and timed functions go off while the unit that got their on is still known.
    return next == m_unit || EndHolds(true);
}

// ---------------------------------------------------------------------------------------------
// Driving

bool Throttle::SendSpeed(int speed) {
    return SendTo(BuildSpeedSet(m_hi, m_lo, speed), m_unit, true);
}

bool Throttle::BarMoved() {
    if (m_position == m_oldPosition || SendSpeed(SpeedMax - m_position))
        return true;
    // The unit did not get it: the bar shows the speed the unit last reported.
    const int reported = std::clamp(SpeedMax - m_speedShown, 0, SpeedMax);
    if (!m_ended && reported != m_position) {
        m_position = reported;
        m_view->PositionShown();
    }
    return false;
}

bool Throttle::Scrolled(int position) {
    m_position = position;
    return BarMoved();
}

bool Throttle::MoveBar(int position) {
    position = std::clamp(position, 0, SpeedMax);
    if (position == m_position)
        return true;
    m_position = position;
    m_view->PositionShown();
    return BarMoved();
}

bool Throttle::SendDirection(std::uint8_t direction) {
    return MoveBar(SpeedMax) && SendTo(BuildDirectionSet(m_hi, m_lo, direction), m_unit, true);
}

// ---------------------------------------------------------------------------------------------
// Held and timed functions

bool Throttle::Held(int function) const {
    return function >= 0 && function < FunctionCount &&
           m_holds[static_cast<std::size_t>(function)].active;
}

void Throttle::Owe(const Target& target, int function) {
    if (m_ended)
        return;
    const auto same = [&](const OwedOff& o) {
        return o.target == target && o.function == function;
    };
    if (std::none_of(m_owed.begin(), m_owed.end(), same))
        m_owed.push_back({target, function, m_port.NowMs()});
    if (m_retryDue < 0) {
        m_retryDue = m_port.NowMs() + OwedOffRetryMs;
        Wake(m_retryDue);
    }
}

void Throttle::HoldFailed(int function) {
    Hold& hold = m_holds[static_cast<std::size_t>(function)];
    hold.active = false;
    hold.pressing = false;
    hold.releaseDue = false;
    // The on may have gone out (a key's first frame): its off is owed.
    Owe(hold.target, function);
}

bool Throttle::Press(int function, Input input, Act act, int seconds) {
    if (!FunctionOffered(function))
        return true;
    if (act == Act::Toggle)
        return Switch(function, !FunctionOn(function), input);
    Hold& hold = m_holds[static_cast<std::size_t>(function)];
    if (hold.active) {
        // A timed function pressed again goes off; a held momentary one stays held.
        if (act == Act::Timed && !hold.pressing)
            return EndHold(function, input);
        return true;
    }
    if (act == Act::Timed && FunctionOn(function)) {
        // Switched on elsewhere: the press switches it off, as a toggle.
        return Switch(function, false, input);
    }
    const std::int64_t due = act == Act::Timed ? m_port.NowMs() + std::int64_t{seconds} * 1000 : 0;
    hold = Hold{true, true, false, act, input, Current(), due};
    const bool sent = Switch(function, true, input);
    if (m_ended)
        return sent; // the program ended meanwhile: the hold's off went out with it
    if (!sent) {
        HoldFailed(function);
        return false;
    }
    hold.pressing = false;
    // The release (or the end of the hold) came while the on was being sent.
    if (std::exchange(hold.releaseDue, false))
        return EndHold(function, hold.input);
    if (act == Act::Timed)
        Wake(hold.due);
    return true;
}

bool Throttle::Release(int function, Input input) {
    if (function < 0 || function >= FunctionCount)
        return true;
    const Hold& hold = m_holds[static_cast<std::size_t>(function)];
    if (hold.active && hold.act == Act::Momentary && hold.input == input)
        return EndHold(function, input);
    return true;
}

bool Throttle::EndHold(int function, Input input) {
    Hold& hold = m_holds[static_cast<std::size_t>(function)];
    if (!hold.active)
        return true;
    if (hold.pressing) {
        hold.releaseDue = true;
        return true;
    }
    hold.active = false;
    const Target target = hold.target;
    bool sent = true;
    if (target == Current() && FunctionOn(function)) {
        sent = Switch(function, false, input);
    } else {
        // Another locomotive or unit is chosen now, or a report has shown the function off
        // meanwhile: the off goes where the on went all the same.
        const CanFrame off =
            BuildFunctionSet(target.hi, target.lo, static_cast<std::uint8_t>(function), false);
        for (int i = 0; i < FramesOf(input) && sent; ++i)
            sent = SendTo(off, target.unit, true);
    }
    if (!sent)
        Owe(target, function);
    return sent;
}

template <typename Match> bool Throttle::EndWhere(Match match) {
    bool all = true;
    for (int n = 0; n < FunctionCount; ++n) {
        const Hold& hold = m_holds[static_cast<std::size_t>(n)];
        if (hold.active && match(hold))
            all = EndHold(n, hold.input) && all;
    }
    return all;
}

bool Throttle::EndHolds(bool timedToo) {
    return EndWhere([timedToo](const Hold& h) { return timedToo || h.act == Act::Momentary; });
}

void Throttle::End() {
    if (m_ended)
        return;
    // Every hold, also one whose on is still sending, and every owed off: plainly, once.
    for (int n = 0; n < FunctionCount; ++n) {
        Hold& hold = m_holds[static_cast<std::size_t>(n)];
        if (!hold.active)
            continue;
        hold.active = false;
        hold.pressing = false;
        hold.releaseDue = false;
        Owe(hold.target, n);
    }
    m_ended = true;
    for (const OwedOff& owed : std::exchange(m_owed, {})) {
        const CanFrame off = BuildFunctionSet(owed.target.hi, owed.target.lo,
                                              static_cast<std::uint8_t>(owed.function), false);
        m_port.Write(off, owed.target.unit); // nothing more can be done when it fails
    }
}

// ---------------------------------------------------------------------------------------------
// What falls due

void Throttle::RetryOwed(std::int64_t now) {
    if (m_retryDue < 0 || now < m_retryDue)
        return;
    m_retryDue = -1;
    std::vector<OwedOff> left;
    for (const OwedOff& owed : std::exchange(m_owed, {})) {
        const CanFrame off = BuildFunctionSet(owed.target.hi, owed.target.lo,
                                              static_cast<std::uint8_t>(owed.function), false);
        if (!SendTo(off, owed.target.unit, false) && now - owed.since < OwedOffGiveUpMs)
            left.push_back(owed);
    }
    // The functions shown as not known since a failed send are asked once the sends work.
    for (int n = 0; n < FunctionCount && m_valid; ++n) {
        if (HasFunction(m_queryOwed, n) &&
            SendTo(BuildFunctionQuery(m_hi, m_lo, static_cast<std::uint8_t>(n)), m_unit, false))
            m_queryOwed &= ~FunctionBit(n);
    }
    if (!m_valid)
        m_queryOwed = 0;
    left.insert(left.end(), m_owed.begin(), m_owed.end());
    m_owed = std::move(left);
    if ((!m_owed.empty() || m_queryOwed) && m_retryDue < 0) {
        m_retryDue = now + OwedOffRetryMs;
        Wake(m_retryDue);
    }
}

void Throttle::Watch(int slot, bool command) {
    m_watched |= SlotBit(slot);
    if (command)
        m_asked &= ~SlotBit(slot);
    if (m_reconcileDue < 0) {
        m_reconcileDue = m_port.NowMs() + m_commands.expiryMs() + 1;
        Wake(m_reconcileDue);
    }
}

void Throttle::Reconcile(std::int64_t now) {
    if (m_reconcileDue < 0 || now < m_reconcileDue)
        return;
    m_reconcileDue = -1;
    if (!m_valid) {
        m_watched = 0;
        return;
    }
    // A slot whose commands have all gone unanswered (or were overtaken, their newer answers
    // lost) may show something the unit did not report: the unit is asked once, and when that
    // answer is lost too, what it last reported is shown.
    const std::uint16_t uid = static_cast<std::uint16_t>(m_hi * 256 + m_lo);
    for (int slot = 0; slot < SlotCount; ++slot) {
        if (!(m_watched & SlotBit(slot)) || m_commands.waits(uid, slot))
            continue;
        bool differs = false;
        if (slot < FunctionCount) {
            const std::optional<bool> reported = FunctionReported(slot);
            // A function held on is left alone until its hold ends.
            if (Held(slot))
                continue;
            differs = reported && *reported != FunctionOn(slot);
        } else if (slot == OwnCommands::SpeedSlot) {
            differs = m_speedReported &&
                      (*m_speedReported != m_speedShown ||
                       std::clamp(SpeedMax - *m_speedReported, 0, SpeedMax) != m_position);
        } else {
            differs = m_directionReported && *m_directionReported != m_direction;
        }
        if (!differs) {
            m_watched &= ~SlotBit(slot);
            continue;
        }
        if (!(m_asked & SlotBit(slot))) {
            if (Query(slot))
                m_asked |= SlotBit(slot);
            continue;
        }
        m_watched &= ~SlotBit(slot);
        m_asked &= ~SlotBit(slot);
        if (slot < FunctionCount) {
            ShowFunction(slot, *FunctionReported(slot));
        } else if (slot == OwnCommands::SpeedSlot) {
            const int speed = *m_speedReported;
            m_speedShown = speed;
            m_oldPosition = SpeedMax - speed;
            m_view->SpeedShown(speed, false);
            const int position = std::clamp(SpeedMax - speed, 0, SpeedMax);
            if (position != m_position) {
                m_position = position;
                m_view->PositionShown();
            }
        } else {
            m_direction = *m_directionReported;
            m_view->DirectionShown();
        }
    }
    if (m_watched && m_reconcileDue < 0) {
        m_reconcileDue = now + m_commands.expiryMs() + 1;
        Wake(m_reconcileDue);
    }
}

bool Throttle::Tick() {
    const std::int64_t now = m_port.NowMs();
    bool all = true;
    for (int n = 0; n < FunctionCount; ++n) {
        const Hold& hold = m_holds[static_cast<std::size_t>(n)];
        // Off by itself: the box's change rule sends the one frame.
        if (hold.active && hold.act == Act::Timed && !hold.pressing && hold.due <= now)
            all = EndHold(n, Input::Click) && all;
    }
    RetryOwed(now);
    Reconcile(now);
    // The port keeps only the earliest time asked for: every due time still ahead anew.
    for (const Hold& hold : m_holds) {
        if (hold.active && hold.act == Act::Timed && !hold.pressing)
            Wake(hold.due);
    }
    if (m_retryDue >= 0)
        Wake(m_retryDue);
    if (m_reconcileDue >= 0)
        Wake(m_reconcileDue);
    return all;
}

void Throttle::ShowStart() {
    m_commands.clear();
    m_reportedKnown = m_reportedOn = m_queryOwed = 0;
    m_speedReported.reset();
    m_directionReported.reset();
    m_watched = m_asked = 0;
    m_speedShown = 0;
    m_oldPosition = 0;
    m_position = SpeedMax;
    m_direction = Direction::None;
    m_power = LampState::None;
    for (int n = 0; n < FunctionCount; ++n)
        ShowFunction(n, false);
    m_view->SpeedShown(0, false);
    m_view->PositionShown();
    m_view->DirectionShown();
}

// ---------------------------------------------------------------------------------------------
// The unit's reports

bool Throttle::Report(const CanFrame& frame) {
    switch (frame.command()) {
    case velloran::Report::System:
        return SystemReport(frame);
    case velloran::Report::Speed:
        return SpeedReport(frame);
    case velloran::Report::Direction:
        return DirectionReport(frame);
    case velloran::Report::Function:
        return FunctionReport(frame);
    default:
        return true;
    }
}

bool Throttle::SystemReport(const CanFrame& frame) {
    const auto show = [this](LampState state) {
        m_power = state;
        m_view->PowerShown();
        return true;
    };
    switch (frame[9]) {
    case SystemSub::Stop:
        return show(LampState::Stop);
    case SystemSub::Go:
        return show(LampState::Go);
    case SystemSub::Halt:
        return frame.uidLow() != 0 || Halt();
    case SystemSub::EmergencyStop:
        return frame.uidLow() != m_addr || Halt();
    case SystemSub::Overload:
        return show(LampState::Overload);
    default:
        return true;
    }
}

bool Throttle::Halt() {
    // The locomotive stands: the field shows 0 and the bar goes to the bottom (which sends
    // speed 0 unless the last speed report had it there).
    m_speedReported = 0;
    m_speedShown = 0;
    m_view->SpeedShown(0, false);
    return MoveBar(SpeedMax);
}

bool Throttle::IsHistory(const CanFrame& frame, bool& sent) {
    const OwnCommands::Verdict verdict = m_commands.answer(frame);
    if (verdict == OwnCommands::Verdict::Ask) {
        // A late answer of ours or a change made elsewhere to the same value: the unit's answer
        // to the query decides.
        sent = QueryOf(SlotOf(frame), frame[7], frame[8]);
    }
    if (!OwnCommands::IsHistory(verdict))
        return false;
    // Shown as our newer command has it: looked at again once that one is answered or expired.
    if (m_valid && frame[7] == m_hi && frame[8] == m_lo)
        Watch(SlotOf(frame), false);
    return true;
}

bool Throttle::SpeedReport(const CanFrame& frame) {
    if (frame.uidLow() != m_addr)
        return true;
    int speed = 0;
    if (frame.dlc() == 6)
        speed = frame[9] * 256 + frame[10];
    else if (frame.dlc() == 4)
        speed = 0;
    else
        return true;
    m_speedReported = speed;
    // An answer that a newer command of ours has overtaken: the bar does not jump back.
    bool sent = true;
    if (IsHistory(frame, sent))
        return sent;
    m_speedShown = speed;
    m_view->SpeedShown(speed, frame.dlc() == 6);
    m_oldPosition = SpeedMax - speed;
    return MoveBar(SpeedMax - speed);
}

bool Throttle::DirectionReport(const CanFrame& frame) {
    if (frame.uidLow() != m_addr || frame.dlc() != 5 || frame[9] > Direction::Backward)
        return true;
    m_directionReported = frame[9];
    bool sent = true;
    if (IsHistory(frame, sent))
        return sent;
    m_direction = frame[9];
    m_view->DirectionShown();
    return true;
}

bool Throttle::FunctionReport(const CanFrame& frame) {
    // A function number above 31 names no box.
    if (frame.uidLow() != m_addr || frame.dlc() != 6 || frame[9] >= FunctionCount)
        return true;
    const int n = frame[9];
    const bool on = frame[10] == 1;
    m_reportedKnown |= FunctionBit(n);
    m_reportedOn = on ? m_reportedOn | FunctionBit(n) : m_reportedOn & ~FunctionBit(n);
    m_queryOwed &= ~FunctionBit(n);
    // An answer that a newer command of ours has overtaken changes nothing, so it sends
    // nothing: late answers do not start an exchange that never ends.
    bool sent = true;
    if (IsHistory(frame, sent))
        return sent;
    // The box's change rule sends the new state back once.
    if (FunctionOn(n) == on)
        return true;
    ShowFunction(n, on);
    return SendFunction(n);
}

} // namespace velloran
