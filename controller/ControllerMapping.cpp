// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControllerMapping.h"

#include <cmath>
#include <cstdlib>
#include <optional>

namespace velloran::pad {

namespace {
// What the map's rows call the act behind an action. No default: a new kind of action must
// name its act here (the compiler says so).
std::optional<Act> ActOf(const Action& action) {
    switch (action.kind) {
    case Action::SpeedStep:
        return action.value > 0 ? Act::Faster : Act::Slower;
    case Action::SpeedBy:
        return Act::StickSpeed;
    case Action::Forward:
        return Act::Forward;
    case Action::Reverse:
        return Act::Reverse;
    case Action::DirectionReverse:
        return Act::DirectionReverse;
    case Action::ToggleFunction:
    case Action::ReleaseFunction:
        return Act::Function;
    case Action::Go:
        return Act::Go;
    case Action::Stop:
        return Act::Stop;
    case Action::ListedLocomotive:
        return action.value < 0 ? Act::PreviousLocomotive : Act::NextLocomotive;
    case Action::EmergencyStop:
        return Act::EmergencyStop;
    }
    return std::nullopt;
}

// The first row of the map that makes an action, or nullptr.
const Row* RowMaking(const Action& action) {
    // ActOf drops the function number, so a function action on F9 finds the A row, the first with
    // Act::Function. That works because the four function rows share one condition; Allowed passes
    // the number on to Holds itself.
    const std::optional<Act> act = ActOf(action);
    for (const Row& row : Map)
        if (act && row.act == *act)
            return &row;
    return nullptr;
}
} // namespace

bool Holds(When when, const Context& context, int function) {
    // These two conditions bar every row, which is why the UnitKnown cases below can return true
    // without looking again.
    if (context.errorBoxOpen || !context.unitKnown)
        return false;
    if (when != When::UnitKnownAlways && when != When::LocoAcceptedAlways && !context.windowActive)
        return false;
    switch (when) {
    case When::UnitKnown:
    case When::UnitKnownAlways:
        return true;
    case When::ListFetched:
        return context.listFetched;
    case When::LocoSelected:
    case When::StickRecentred: // the return to the dead zone is the stick's own (stickActs)
        return context.locoSelected;
    case When::LocoAcceptedAlways:
        return context.locoAccepted;
    case When::BoxEnabled:
        // The range test must come before the shift: function defaults to -1, and shifting a
        // 32-bit value by a negative count or by 32 and more is undefined.
        return context.locoSelected && function >= 0 && function < 32 &&
               (context.boxesEnabled >> function & 1u) != 0;
    }
    return false;
}

bool Allowed(const Action& action, const Context& context) {
    // A release ends what its press started, whatever the situation now.
    if (action.kind == Action::ReleaseFunction)
        return true;
    const Row* row = RowMaking(action);
    return row != nullptr && Holds(row->when, context, action.value);
}

// Compares the situation with the last one seen and acts on the changes only. button, axis and
// tick call it first, even for an unknown id, so that no change is missed. After a window change
// or a new selection a stick still held over must return to its dead zone before it acts, and a
// D-pad step held at deactivation needs a new press.
void Mapping::observe(const Context& context) {
    const bool deactivated = m_last.windowActive && !context.windowActive;
    const bool activated = !m_last.windowActive && context.windowActive;
    const bool selected = !m_last.locoSelected && context.locoSelected;
    for (auto& [id, pad] : m_pads) {
        if (deactivated)
            pad.heldStep = 0;
        if (deactivated || activated || selected) {
            pad.armed = false;
            pad.owed = 0;
        }
    }
    m_last = context;
}

void Mapping::connect(int id, std::int64_t now) {
    Pad pad;
    pad.stickSince = now;
    m_pads[id] = pad;
}

void Mapping::disconnect(int id) {
    std::vector<Action> ignored;
    disconnect(id, ignored);
}

void Mapping::disconnect(int id, std::vector<Action>& out) {
    const auto it = m_pads.find(id);
    if (it == m_pads.end())
        return;
    // The releases are collected before the pad is erased, since heldFunctions goes with it.
    for (const auto& [button, function] : it->second.heldFunctions)
        out.push_back({Action::ReleaseFunction, function});
    m_pads.erase(it);
}

void Mapping::button(int id, Button button, bool down, std::int64_t now, const Context& context,
                     std::vector<Action>& out) {
    observe(context);
    auto it = m_pads.find(id);
    if (it == m_pads.end())
        return;
    Pad& pad = it->second;
    const Row* row = RowOf(Kind::Button, std::uint8_t(button));
    if (!row)
        return;
    // The row's own condition; the runner checks the action again by the row that makes it.
    auto emit = [&](Action action) {
        if (Holds(row->when, context, action.value))
            out.push_back(action);
    };
    if (row->act == Act::Faster || row->act == Act::Slower) {
        const int step = row->act == Act::Faster ? 1 : -1;
        if (!down) {
            // With up held and then down pressed, heldStep is -1; letting go of up must not end
            // the repeat of down.
            if (pad.heldStep == step)
                pad.heldStep = 0;
            return;
        }
        if (!context.windowActive)
            return;
        // Set even when the step below is refused, so a button kept down starts to act from tick
        // once its condition holds.
        pad.heldStep = step;
        pad.nextRepeat = now + FirstRepeatMs;
        emit({Action::SpeedStep, step});
        return;
    }
    if (!down) {
        // The release uses the function stored at the press, not the triggers as they are now: A
        // pressed with the left trigger held gives F4, and F4 is released even if the trigger was
        // let go first.
        if (const auto held = pad.heldFunctions.find(button); held != pad.heldFunctions.end()) {
            out.push_back({Action::ReleaseFunction, held->second});
            pad.heldFunctions.erase(held);
        }
        return;
    }
    switch (row->act) {
    case Act::Forward:
        emit({Action::Forward});
        break;
    case Act::Reverse:
        emit({Action::Reverse});
        break;
    case Act::DirectionReverse:
        emit({Action::DirectionReverse});
        break;
    case Act::Function: {
        // Each bank row's bit: the left trigger 1, the right one 2, the right stick up 4.
        const int bank =
            (pad.leftTrigger ? 1 : 0) + (pad.rightTrigger ? 2 : 0) + (pad.rightStickUp ? 4 : 0);
        // Right trigger and right stick up give bank 2 + 4 = 6, so B (value 1) makes 6 * 4 + 1 =
        // F25. The highest is 7 * 4 + 3 = F31.
        const int function = bank * 4 + row->value;
        const std::size_t before = out.size();
        emit({Action::ToggleFunction, function});
        // Only a press that passed its condition is remembered, so a refused one produces no
        // release later.
        if (out.size() > before)
            pad.heldFunctions[button] = function;
        break;
    }
    case Act::Go:
        emit({Action::Go});
        break;
    case Act::Stop:
        emit({Action::Stop});
        break;
    case Act::PreviousLocomotive:
        emit({Action::ListedLocomotive, -1});
        break;
    case Act::NextLocomotive:
        emit({Action::ListedLocomotive, 1});
        break;
    case Act::EmergencyStop:
        emit({Action::EmergencyStop});
        break;
    default:
        break;
    }
}

bool Mapping::stickActs(const Pad& pad, const Context& context) {
    const Row* row = RowOf(Kind::Axis, std::uint8_t(Axis::LeftY));
    return pad.armed && std::abs(pad.stick) > DeadZone && row != nullptr &&
           Holds(row->when, context);
}

void Mapping::advanceStick(Pad& pad, std::int64_t now, const Context& context) {
    // A pad whose deflection was never reported also reads 0, hence the test of known.
    if (pad.known && std::abs(pad.stick) <= DeadZone)
        pad.armed = true;
    if (!stickActs(pad, context)) {
        // Moving stickSince along while the stick may not act keeps that idle time from being
        // counted once it may.
        pad.owed = 0;
        pad.stickSince = now;
        return;
    }
    // Rescaled so that the speed grows from zero at the edge of the dead zone: a deflection of
    // 0.625 gives 0.5, thus 250 steps per second, or 10 steps in 40 ms.
    const double beyond = (std::abs(pad.stick) - DeadZone) / (1.0 - DeadZone);
    const double rate = StickFullRate * beyond * (pad.stick > 0 ? 1 : -1);
    pad.owed += rate * double(now - pad.stickSince) / 1000.0;
    pad.stickSince = now;
}

void Mapping::axis(int id, Axis axis, int value, std::int64_t now, const Context& context) {
    observe(context);
    auto it = m_pads.find(id);
    if (it == m_pads.end())
        return;
    Pad& pad = it->second;
    switch (axis) {
    case Axis::LeftY: {
        // What the old deflection did up to now counts at the old rate.
        advanceStick(pad, now, context);
        const double deflection = -double(value) / 32767.0;
        // -32768 divided by 32767 goes slightly past 1, hence the clamp.
        pad.stick = deflection > 1 ? 1 : deflection < -1 ? -1 : deflection;
        pad.known = true;
        if (std::abs(pad.stick) <= DeadZone) {
            pad.armed = true;
            // Centring the stick drops whatever was not yet sent, so the speed does not change
            // after it is let go.
            pad.owed = 0;
        }
        break;
    }
    case Axis::TriggerLeft:
        pad.leftTrigger = value > TriggerHeld;
        break;
    case Axis::TriggerRight:
        pad.rightTrigger = value > TriggerHeld;
        break;
    case Axis::RightY:
        // Up is negative, as SDL gives it; past the dead zone it holds the upper bank.
        pad.rightStickUp = -double(value) / 32767.0 > DeadZone;
        break;
    default:
        break;
    }
}

void Mapping::tick(std::int64_t now, const Context& context, std::vector<Action>& out) {
    observe(context);
    for (auto& [id, pad] : m_pads) {
        if (pad.heldStep != 0 && now >= pad.nextRepeat) {
            const Action step{Action::SpeedStep, pad.heldStep};
            if (Allowed(step, context))
                out.push_back(step);
            // Counting from the due time keeps the pace when ticks come late. If a whole period
            // was missed, the next repeat is set from now instead, so missed steps are not made up
            // in a burst.
            pad.nextRepeat += RepeatMs;
            if (pad.nextRepeat <= now)
                pad.nextRepeat = now + RepeatMs;
        }
        advanceStick(pad, now, context);
    }
    // One speed change for all the sticks together, at most one every StickFrameMs, with the
    // whole steps reached (the rest is kept for the next).
    if (now - m_lastStickFrame < StickFrameMs)
        return;
    int total = 0;
    for (auto& [id, pad] : m_pads) {
        // Truncation goes towards zero both ways: 3.7 sends 3 and keeps 0.7, -3.7 sends -3 and
        // keeps -0.7.
        const int whole = int(std::trunc(pad.owed));
        pad.owed -= whole;
        total += whole;
    }
    // The frame time moves only when something is sent, so a slow stick's first whole step goes
    // out at the next tick. No condition is checked here because advanceStick has already cleared
    // owed for sticks that may not act.
    if (total != 0) {
        m_lastStickFrame = now;
        out.push_back({Action::SpeedBy, total});
    }
}

bool Mapping::moving() const {
    for (const auto& [id, pad] : m_pads)
        if (pad.heldStep != 0 || std::abs(pad.stick) > DeadZone)
            return true;
    return false;
}

} // namespace velloran::pad
