// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the test runs under Wine rather than on Windows or Linux, and what the running Wine
// does where a Wine has been seen to behave otherwise than Windows (each place says how, with
// QEXPECT_FAIL or QSKIP). A difference is asked of the Wine that runs, not of its version.
#pragma once

#include <QLibrary>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#endif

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

// Measured under Wine 10: a datagram to port 0 is taken (sendto returns its length, the send is
// made later and its failure reported nowhere), where Windows and Wine 8 refuse it at once.
inline constexpr char WineTakesPortZero[] =
    "Wine takes a datagram to port 0 and reports its failure nowhere: a send cannot be made to "
    "fail by its port";

#ifdef _WIN32
namespace detail {
// Sends one datagram to 127.0.0.1 port 0 and says whether the send was refused at once.
inline bool RefusesPortZero() {
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return true;
    SOCKET tx = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7F000001);
    const bool refused = tx == INVALID_SOCKET ||
                         bind(tx, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
                         sendto(tx, "?", 1, 0, reinterpret_cast<sockaddr*>(&a), sizeof a) != 1;
    if (tx != INVALID_SOCKET)
        closesocket(tx);
    WSACleanup();
    return refused;
}

// Sends one datagram from a socket bound to 127.0.0.2 to one on 127.0.0.1 and says whether it
// came from 127.0.0.2, as on Windows. False when the probe itself could not be made.
inline bool SendsFromOtherLoopback() {
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return false;
    bool own = false;
    SOCKET rx = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    SOCKET tx = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7F000001);
    int len = sizeof a;
    sockaddr_in b{};
    b.sin_family = AF_INET;
    b.sin_addr.s_addr = htonl(0x7F000002);
    const DWORD timeoutMs = 5000;
    if (rx != INVALID_SOCKET && tx != INVALID_SOCKET &&
        bind(rx, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(rx, reinterpret_cast<sockaddr*>(&a), &len) == 0 &&
        setsockopt(rx, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs),
                   sizeof timeoutMs) == 0 &&
        bind(tx, reinterpret_cast<sockaddr*>(&b), sizeof b) == 0 &&
        sendto(tx, "?", 1, 0, reinterpret_cast<sockaddr*>(&a), sizeof a) == 1) {
        char byte;
        sockaddr_in from{};
        int fromLen = sizeof from;
        if (recvfrom(rx, &byte, 1, 0, reinterpret_cast<sockaddr*>(&from), &fromLen) == 1)
            own = from.sin_addr.s_addr == htonl(0x7F000002);
    }
    if (rx != INVALID_SOCKET)
        closesocket(rx);
    if (tx != INVALID_SOCKET)
        closesocket(tx);
    WSACleanup();
    return own;
}
} // namespace detail
#endif

// True under a Wine that does what WineBindsOtherLoopback says (asked once, by a probe on
// loopback); false on Windows, on Linux, and under a Wine that binds the address as Windows does.
inline bool BindsOtherLoopbackAsAny() {
#ifdef _WIN32
    static const bool differs = RunningUnderWine() && !detail::SendsFromOtherLoopback();
    return differs;
#else
    return false;
#endif
}

// True under a Wine that does what WineTakesPortZero says (asked once, by a probe on loopback).
inline bool TakesPortZero() {
#ifdef _WIN32
    static const bool differs = RunningUnderWine() && !detail::RefusesPortZero();
    return differs;
#else
    return false;
#endif
}

} // namespace velloran::test
