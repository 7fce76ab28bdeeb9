// SPDX-License-Identifier: GPL-3.0-or-later
// A set of functions F0..F31: bit n for function n.
#pragma once

#include "UnitProtocol.h"

#include <cstdint>

namespace velloran {

using FunctionMask = std::uint32_t;

constexpr FunctionMask FunctionBit(int function) {
    return function >= 0 && function < FunctionCount ? FunctionMask{1} << function : 0;
}

constexpr bool HasFunction(FunctionMask mask, int function) {
    return (mask & FunctionBit(function)) != 0;
}

// F0..maxFunction (none for a negative maxFunction, all 32 for 31 and above).
constexpr FunctionMask FunctionsUpTo(int maxFunction) {
    return maxFunction < 0                    ? 0
           : maxFunction >= FunctionCount - 1 ? ~FunctionMask{0}
                                              : FunctionBit(maxFunction + 1) - 1;
}

} // namespace velloran
