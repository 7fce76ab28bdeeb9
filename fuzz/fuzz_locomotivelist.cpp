// SPDX-License-Identifier: GPL-3.0-or-later
// The reader of the unit's locomotive list on any text. Properties: a success has at least one
// and at most MaxLocomotives locomotives, a failure none and one French line; a locomotive is
// drivable only with a valid address on its protocol, whose UID is exactly its UID; one that is
// not has protocol -1 and address 0; every function kind is 0..127; nothing crashes.
#include "LocomotiveList.h"

#include <cstdio>
#include <cstdlib>

using namespace velloran;

namespace {
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    LocomotiveList list;
    const QString error = ParseLocomotiveList(text, list);
    if (!error.isEmpty()) {
        if (!list.empty())
            fail("a failure with locomotives");
        if (error.contains(QLatin1Char('\n')) || !error.startsWith(QLatin1String("La ")))
            fail("a failure without its one French line");
        return 0;
    }
    if (list.empty() || list.size() > MaxLocomotives)
        fail("a success with no locomotive or too many");
    for (const Locomotive& l : list) {
        if (l.drivable()) {
            if (!AddressValid(l.protocol, l.address) ||
                std::uint32_t{UidOf(l.protocol, l.address)} != l.uid)
                fail("a drivable locomotive without a valid address");
        } else if (l.protocol < -1 || l.protocol >= ProtocolCount || l.address != 0) {
            // Its protocol may be known (an address outside its range), its address is not.
            fail("an undrivable locomotive with an address or a protocol of no kind");
        }
        for (const LocomotiveFunction& f : l.functions)
            if (f.kind < 0 || f.kind > 127)
                fail("a function kind outside 0..127");
    }
    return 0;
}
