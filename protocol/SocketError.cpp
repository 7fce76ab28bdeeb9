// SPDX-License-Identifier: GPL-3.0-or-later
#include "SocketError.h"

#include <cerrno>
#include <cstdio>

namespace velloran {

namespace {
// Turns failures of the socket calls into exceptions that carry one platform-neutral number and a
// French message. An errno goes through two tables in turn: errnoCodes gives the socket number,
// and codeTexts gives the text for that number. The factories at the end build the SocketError
// objects; fromErrno uses both tables, bindFailed only the first, and the other two need no errno.
// Both tables are constant and searched from the top, so lookups share no changing state.
struct ErrnoCode {
    int posix;
    int code;
};

// POSIX errno -> Windows socket number (10000 + the BSD number).
constexpr ErrnoCode errnoCodes[] = {
    {EINTR, 10004},           {EBADF, 10009},           {EACCES, 10013},
    {EPERM, 10013},           {EFAULT, 10014},          {EINVAL, 10022},
    {EMFILE, 10024},          {EWOULDBLOCK, 10035},     {EINPROGRESS, 10036},
    {EALREADY, 10037},        {ENOTSOCK, 10038},        {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},      {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},    {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},   {ENETDOWN, 10050},        {ENETUNREACH, 10051},
    {ENETRESET, 10052},       {ECONNABORTED, 10053},    {ECONNRESET, 10054},
    {ENOBUFS, 10055},         {EISCONN, 10056},         {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},       {ETOOMANYREFS, 10059},    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},    {ELOOP, 10062},           {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},       {EHOSTUNREACH, 10065},    {ENOTEMPTY, 10066},
};

// Keyed by the socket number, not by errno, so errnos that share a number, such as EACCES and
// EPERM (both 10013), share one text.
struct CodeText {
    int code;
    const char* text;
};

// Every code in errnoCodes has a row here. A code added there needs one too, or its message ends
// after the number.
constexpr CodeText codeTexts[] = {
    {10004, "Appel système interrompu."},
    {10009, "Numéro de fichier incorrect."},
    {10013, "Accès refusé."},
    {10014, "Adresse incorrecte."},
    {10022, "Argument incorrect."},
    {10024, "Trop de fichiers ouverts."},
    {10035, "L'opération serait bloquante."},
    {10036, "Opération en cours."},
    {10037, "Opération déjà en cours."},
    {10038, "Opération de socket sur un objet qui n'est pas un socket."},
    {10039, "Adresse de destination requise."},
    {10040, "Message trop long."},
    {10041, "Type de protocole incorrect pour le socket."},
    {10042, "Option de protocole incorrecte."},
    {10043, "Protocole non pris en charge."},
    {10044, "Type de socket non pris en charge."},
    {10045, "Opération non prise en charge sur le socket."},
    {10046, "Famille de protocoles non prise en charge."},
    {10047, "Famille d'adresses non prise en charge par la famille de protocoles."},
    {10048, "Adresse déjà utilisée."},
    {10049, "Impossible d'affecter l'adresse demandée."},
    {10050, "Le réseau est hors service."},
    {10051, "Le réseau est inaccessible."},
    {10052, "La connexion réseau a été perdue lors de la réinitialisation."},
    {10053, "Le logiciel a provoqué l'abandon de la connexion."},
    {10054, "Connexion réinitialisée par le correspondant."},
    {10055, "Pas d'espace tampon disponible."},
    {10056, "Le socket est déjà connecté."},
    {10057, "Le socket n'est pas connecté."},
    {10058, "Impossible d'envoyer après l'arrêt du socket."},
    {10059, "Trop de références."},
    {10060, "Délai de connexion dépassé."},
    {10061, "Connexion refusée."},
    {10062, "Trop de niveaux de liens symboliques."},
    {10063, "Nom de fichier trop long."},
    {10064, "L'hôte est hors service."},
    {10065, "Aucune route vers l'hôte."},
    {10066, "Répertoire non vide."},
};
} // namespace

int SocketErrorCode(int posixErrno) {
    // A linear search where the first match wins, so the result stays defined even if a platform
    // gives two errno names the same value.
    for (const auto& e : errnoCodes)
        if (e.posix == posixErrno)
            return e.code;
    // 0 can serve as the "no number" mark because no row of the table uses it; fromErrno relies on
    // this.
    return 0;
}

std::string SocketErrorText(int code) {
    for (const auto& t : codeTexts)
        if (t.code == code)
            return t.text;
    return {};
}

// For ECONNREFUSED the first table gives 10061, so the message is "Erreur de socket n° 10061", CR
// LF, "Connexion refusée." An errno without a row leaves the second line empty.
SocketError SocketError::fromErrno(int posixErrno) {
    const int code = SocketErrorCode(posixErrno);
    // An errno without a socket number keeps its own number, so the message still names it.
    const int shown = code != 0 ? code : posixErrno;
    // The fixed text takes 21 bytes in UTF-8 and an int at most 11 characters, so 64 bytes hold
    // the line and its terminator.
    char head[64];
    std::snprintf(head, sizeof head, "Erreur de socket n° %d", shown);
    return SocketError(Kind::System, shown, std::string(head) + "\r\n" + SocketErrorText(shown));
}

// Raised before any system call is made, so there is no errno to translate and the code is 0;
// callers tell it apart by kind().
SocketError SocketError::tooLarge() {
    return SocketError(Kind::TooLarge, 0, "Taille de package trop élevée.");
}

SocketError SocketError::shortSend() {
    return SocketError(Kind::ShortSend, 0, "Tous les octets n'ont pas été envoyés.");
}

// The text is the same for every errno; only code() tells the causes apart, for example 10048 for
// EADDRINUSE. Unlike fromErrno, an errno without a row gives code 0 here, not its own number.
SocketError SocketError::bindFailed(int posixErrno) {
    return SocketError(
        Kind::Bind, SocketErrorCode(posixErrno),
        "Impossible de lier le socket. L'adresse et le port sont déjà en cours d'utilisation.");
}

} // namespace velloran
