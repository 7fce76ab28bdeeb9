// SPDX-License-Identifier: GPL-3.0-or-later
// Inside the socket class only: the platform's socket headers, and what its two halves share
// (UdpSocket.cpp holds it).
#pragma once

#include <cstdint>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace velloran::detail {

// address:port (host byte order) as the system calls take it.
sockaddr_in Endpoint(std::uint32_t address, std::uint16_t port);
std::uint32_t AddressOf(const sockaddr_in& endpoint); // host byte order
std::uint16_t PortOf(const sockaddr_in& endpoint);

#ifdef _WIN32
// Starts Winsock once for the life of the program, at the first socket of any kind (UDP, TCP,
// listening; UdpSocketWin.cpp holds it). Throws SocketError when it cannot.
void StartWinsock();
#endif

} // namespace velloran::detail
