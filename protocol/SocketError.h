// SPDX-License-Identifier: GPL-3.0-or-later
// Socket errors, numbered as the Windows socket layer numbers them (10000 + the BSD number),
// so that every platform shows the same number for the same fault.
#pragma once

#include <stdexcept>
#include <string>

namespace velloran {

// The Windows socket number for a POSIX errno value; 0 when the errno has none.
int SocketErrorCode(int posixErrno);

// The French text for a socket error number 10004..10066; empty for any other number.
std::string SocketErrorText(int code);

// A failure of the link. what() is the French message shown to the user (UTF-8).
class SocketError : public std::runtime_error {
public:
    enum class Kind { System, TooLarge, ShortSend, Bind };

    SocketError(Kind kind, int code, const std::string& message)
        : std::runtime_error(message), m_kind(kind), m_code(code) {}

    // "Erreur de socket n° %d" CR LF and the text of the table.
    static SocketError fromErrno(int posixErrno);
    // "Taille de package trop élevée."
    static SocketError tooLarge();
    // "Tous les octets n'ont pas été envoyés."
    static SocketError shortSend();
    // "Impossible de lier le socket. L'adresse et le port sont déjà en cours d'utilisation."
    static SocketError bindFailed(int posixErrno);

    Kind kind() const { return m_kind; }
    int code() const { return m_code; }

private:
    Kind m_kind;
    int m_code;
};

} // namespace velloran
