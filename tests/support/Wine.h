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

// Measured under Wine 8: a UDP socket bound to a loopback address other than 127.0.0.1 (which is
// no interface's address) is bound to 0.0.0.0 instead (its server/sock.c, IOCTL_AFD_BIND), so it
// sends from 127.0.0.1 and takes the port on every address. Windows binds the address itself.
inline constexpr char WineBindsOtherLoopback[] =
    "Wine binds a socket on a loopback address other than 127.0.0.1 to 0.0.0.0 (server/sock.c, "
    "IOCTL_AFD_BIND): it sends from 127.0.0.1";

} // namespace velloran::test
