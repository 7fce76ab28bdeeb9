// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's functions as the unit's list marks them: a press of a function's key, box
// or controller button toggles it, or holds a momentary or timed one (FunctionHolds); its
// release ends a momentary one. What the holds need of the window is here too.
#include "UMainForm.h"

#include "LocomotiveList.h"

namespace velloran {

namespace {
// A key toggles a function with two identical frames (the box's change rule, then the explicit
// call); a click and a controller's button with one.
bool SendsTwice(TMainForm::FunctionInput input) {
    return input == TMainForm::FunctionInput::Key;
}
} // namespace

TMainForm::FunctionAct TMainForm::ActOf(int function) const {
    const Locomotive* loco = ListedLocomotive();
    if (!loco || !BitOf(~0u, function))
        return FunctionAct::Toggle;
    const LocomotiveFunction& f = loco->functions[static_cast<std::size_t>(function)];
    if (f.momentary)
        return FunctionAct::Momentary;
    return f.duration > 0 ? FunctionAct::Timed : FunctionAct::Toggle;
}

void TMainForm::PressFunction(int function, FunctionInput input) {
    if (!FunctionOffered(function))
        return;
    const FunctionAct act = ActOf(function);
    if (act == FunctionAct::Toggle) {
        SwitchFunction(function, !FunctionOn(function), input);
        return;
    }
    const int seconds =
        act == FunctionAct::Timed
            ? ListedLocomotive()->functions[static_cast<std::size_t>(function)].duration
            : 0;
    m_holds->Press(function, act, seconds, input, FunctionOn(function));
}

void TMainForm::ReleaseFunction(int function, FunctionInput input) {
    m_holds->Release(function, input);
}

FunctionHolds::Target TMainForm::CurrentTarget() const {
    return {CS2_IP, AddrHi, AddrLo};
}

void TMainForm::SwitchFunction(int function, bool on, FunctionInput input) {
    TCheckBox* box = cbFxx[static_cast<std::size_t>(function)];
    box->SetChecked(on);
    if (SendsTwice(input))
        cbFxxClick(box);
}

void TMainForm::SendFunctionOff(const FunctionHolds::Target& target, int function,
                                FunctionInput input, bool pump) {
    const CanFrame off =
        BuildFunctionSet(target.hi, target.lo, static_cast<std::uint8_t>(function), false);
    for (int i = 0; i < (SendsTwice(input) ? 2 : 1); ++i) {
        UDPClient->send(off, target.unit, m_config.commandPort);
        ++m_framesSent;
        m_ownCommands.sent(off);
        if (pump)
            PumpEvents();
    }
}

} // namespace velloran
