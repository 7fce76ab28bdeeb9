// SPDX-License-Identifier: GPL-3.0-or-later
// What a locomotive's function does, in French, from the kind the central unit's list gives it.
#pragma once

#include "LocomotiveList.h"

#include <QString>

namespace velloran {

// "Feux", "Klaxon", ... with " (momentanée)" for a momentary function and " (temporisée, 3 s)"
// for a timed one; "Fonction, type n" for a kind of no known meaning; empty for a function
// without a kind (0).
QString FunctionKindText(const LocomotiveFunction& function);

} // namespace velloran
