// SPDX-License-Identifier: GPL-3.0-or-later
#include "ListedFunctions.h"

namespace velloran {

// Packs the functions a locomotive's list entry names into one bit mask, empty for nullptr, and
// derives from it the part above a protocol's range.
FunctionMask ListedFunctions(const Locomotive* locomotive) {
    FunctionMask mask = 0;
    if (!locomotive)
        return mask;
    for (int n = 0; n < FunctionCount; ++n) {
        if (FunctionListed(locomotive->functions[static_cast<std::size_t>(n)]))
            mask |= FunctionBit(n);
    }
    return mask;
}

FunctionMask ListedBeyond(const Locomotive* locomotive, int maxFunction) {
    // With maxFunction 4 and F0, F3 and F17 listed, F17 alone remains.
    return ListedFunctions(locomotive) & ~FunctionsUpTo(maxFunction);
}

} // namespace velloran
