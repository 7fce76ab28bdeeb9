// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControllerMapping.h"

#include <cmath>
#include <cstdlib>

namespace velloran::pad {

bool Allowed(const Action& action, const Context& context) {
    if (context.errorBoxOpen || !context.unitKnown)
        return false;
    if (action.kind == Action::Stop)
        return true;
    if (!context.windowActive)
        return false;
    switch (action.kind) {
    case Action::Go:
        return true;
    case Action::ListedLocomotive:
        return context.listFetched;
    case Action::ToggleFunction:
        return context.locoSelected && action.value >= 0 && action.value < 32 &&
               (context.boxesEnabled >> action.value & 1u) != 0;
    default:
        return context.locoSelected;
    }
}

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
    m_pads.erase(id);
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
    auto emit = [&](Action action) {
        if (Allowed(action, context))
            out.push_back(action);
    };
    if (row->act == Act::Faster || row->act == Act::Slower) {
        const int step = row->act == Act::Faster ? 1 : -1;
        if (!down) {
            if (pad.heldStep == step)
                pad.heldStep = 0;
            return;
        }
        if (!context.windowActive)
            return;
        pad.heldStep = step;
        pad.nextRepeat = now + FirstRepeatMs;
        emit({Action::SpeedStep, step});
        return;
    }
    if (!down)
        return;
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
        const int bank = (pad.leftTrigger ? 1 : 0) + (pad.rightTrigger ? 2 : 0);
        emit({Action::ToggleFunction, bank * 4 + row->value});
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
    default:
        break;
    }
}

bool Mapping::stickActs(const Pad& pad, const Context& context) {
    return pad.armed && std::abs(pad.stick) > DeadZone && context.windowActive &&
           !context.errorBoxOpen && context.unitKnown && context.locoSelected;
}

void Mapping::advanceStick(Pad& pad, std::int64_t now, const Context& context) {
    if (pad.known && std::abs(pad.stick) <= DeadZone)
        pad.armed = true;
    if (!stickActs(pad, context)) {
        pad.owed = 0;
        pad.stickSince = now;
        return;
    }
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
        pad.stick = deflection > 1 ? 1 : deflection < -1 ? -1 : deflection;
        pad.known = true;
        if (std::abs(pad.stick) <= DeadZone) {
            pad.armed = true;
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
        const int whole = int(std::trunc(pad.owed));
        pad.owed -= whole;
        total += whole;
    }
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
