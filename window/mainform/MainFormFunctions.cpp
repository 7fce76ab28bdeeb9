// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's functions as the unit's list marks them: a press of a function's key, box,
// panel entry or controller button toggles it, or holds a momentary or timed one (the
// throttle's holds); its release ends a momentary one. One dispatch for every input.
#include "UMainForm.h"

#include "LocomotiveList.h"

namespace velloran {

TMainForm::FunctionAct TMainForm::ActOf(int function) const {
    const Locomotive* loco = ListedLocomotive();
    if (!loco || function < 0 || function >= FunctionCount)
        return FunctionAct::Toggle;
    const LocomotiveFunction& f = loco->functions[static_cast<std::size_t>(function)];
    if (f.momentary)
        return FunctionAct::Momentary;
    return f.duration > 0 ? FunctionAct::Timed : FunctionAct::Toggle;
}

void TMainForm::PressFunction(int function, FunctionInput input) {
    const FunctionAct act = ActOf(function);
    const int seconds =
        act == FunctionAct::Timed
            ? ListedLocomotive()->functions[static_cast<std::size_t>(function)].duration
            : 0;
    Check(m_throttle.Press(function, input, act, seconds));
}

void TMainForm::ReleaseFunction(int function, FunctionInput input) {
    Check(m_throttle.Release(function, input));
}

bool TMainForm::PressFunctionByMouse(int function) {
    if (ActOf(function) == FunctionAct::Toggle)
        return false;
    PressFunction(function, FunctionInput::Click);
    return true;
}

} // namespace velloran
