// SPDX-License-Identifier: GPL-3.0-or-later
// Socket errors, numbered as the Windows socket layer numbers them (10000 + the BSD number),
// so that every platform shows the same number for the same fault.
#pragma once

#include <stdexcept>
#include <string>

namespace velloran {

// The French text for a socket error number 10004..10066; empty for any other number.
std::string SocketErrorText(int code);

// A failure of the link. what() is the French message shown to the user (UTF-8).
class SocketError : public std::runtime_error {
public:
    enum class Kind { System, TooLarge, ShortSend, Bind };

    SocketError(Kind kind, int code, const std::string& message)
        : std::runtime_error(message), m_kind(kind), m_code(code) {}

    // The numbers the program itself tells apart.
    static constexpr int DestinationAddressRequired = 10039; // a send without a destination
    static constexpr int TimedOut = 10060;                   // "Délai de connexion dépassé."
    static constexpr int ConnectionRefused = 10061;          // "Connexion refusée."

    // "Erreur de socket n° %d" CR LF and the text of the table for code, a Windows socket
    // number. The socket class turns the platform's own error numbers into these.
    static SocketError system(int code);
    // "Taille de package trop élevée."
    static SocketError tooLarge();
    // "Tous les octets n'ont pas été envoyés."
    static SocketError shortSend();
    // "Impossible de lier le socket. L'adresse et le port sont déjà en cours d'utilisation."
    // (the same message for every bind failure; code is the Windows socket number, if any).
    static SocketError bindFailed(int code);

    Kind kind() const { return m_kind; }
    int code() const { return m_code; }

private:
    Kind m_kind;
    int m_code;
};

} // namespace velloran
