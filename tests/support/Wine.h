// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the test runs under Wine rather than on Windows or Linux, for the few places where
// Wine itself behaves otherwise than Windows (each says how, with QEXPECT_FAIL).
#pragma once

#include <QLibrary>

namespace velloran::test {

// Wine's ntdll exports wine_get_version; Windows' and Linux's have none.
inline bool RunningUnderWine() {
    static const bool wine = QLibrary::resolve(QStringLiteral("ntdll"), "wine_get_version");
    return wine;
}

} // namespace velloran::test
