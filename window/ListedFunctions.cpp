// SPDX-License-Identifier: GPL-3.0-or-later
#include "ListedFunctions.h"

#include "CanFrame.h"
#include "UMainForm.h"

namespace velloran {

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
    // F0..maxFunction: the bits below that of maxFunction + 1 (all of them for F31).
    const FunctionMask range = FunctionBit(maxFunction + 1) - 1;
    return ListedFunctions(locomotive) & ~range;
}

// ---------------------------------------------------------------------------------------------
// The window's part

void TMainForm::QueryListedFunctions(FunctionMask functions) {
    const std::uint8_t hi = AddrHi;
    const std::uint8_t lo = AddrLo;
    for (int n = 0; n < FunctionCount; ++n) {
        if (!(functions & FunctionBit(n)))
            continue;
        // Another selection came meanwhile (input handled while a query went out): it sends
        // its own queries.
        if (!AddrValid || AddrHi != hi || AddrLo != lo)
            return;
        OfferFunction(n, true);
        SendFrame(BuildFunctionQuery(hi, lo, static_cast<std::uint8_t>(n)));
    }
}

void TMainForm::OfferListedFunctions() {
    if (!AddrValid)
        return;
    const int maxFunction = DecoderProtocols[m_protocol].maxFunction;
    const FunctionMask listed = ListedBeyond(ListedLocomotive(), maxFunction);
    FunctionMask added = 0;
    for (int n = maxFunction + 1; n < FunctionCount; ++n) {
        if (!(listed & FunctionBit(n)))
            OfferFunction(n, false);
        else if (!FunctionOffered(n))
            added |= FunctionBit(n);
    }
    QueryListedFunctions(added);
}

} // namespace velloran
