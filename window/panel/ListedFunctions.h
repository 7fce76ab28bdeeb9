// SPDX-License-Identifier: GPL-3.0-or-later
// Which functions a selection offers. A protocol offers F0 to its highest function
// (DecoderProtocols); where the unit's list names a locomotive, every function the list gives it
// up to F31 is offered too, above that range as well: the unit drives them with the same
// function command. Without the list, and for the functions it does not name, the protocol's
// range alone holds.
#pragma once

#include "FunctionMask.h"
#include "LocomotiveList.h"

namespace velloran {

// The list gives the function a kind (a slot with a number and no kind is an unused one).
constexpr bool FunctionListed(const LocomotiveFunction& function) {
    return function.kind != 0;
}

// The functions the list names for the locomotive (none for nullptr).
FunctionMask ListedFunctions(const Locomotive* locomotive);
// Those of them above the protocol's range F0..maxFunction.
FunctionMask ListedBeyond(const Locomotive* locomotive, int maxFunction);

} // namespace velloran
