// SPDX-License-Identifier: GPL-3.0-or-later
#include "SocketError.h"

#include <cstdio>

namespace velloran {

namespace {
// Builds the exceptions that the socket classes throw, each with a kind, a number and a French
// message. A system error's number is looked up in a constant table and its text goes under a
// numbered heading; the other three kinds carry fixed messages. Nothing here asks the system for
// its last error, so the caller passes the number in, already in Windows numbering.
struct CodeText {
    int code;
    const char* text;
};

// Searched from the top by exact number, so gaps are harmless: 10025 to 10034 have no entry.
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

std::string SocketErrorText(int code) {
    for (const auto& t : codeTexts)
        if (t.code == code)
            return t.text;
    // An unlisted number is no failure: system() then ends its message after the CR LF.
    return {};
}

SocketError SocketError::system(int code) {
    // Room enough: the fixed text takes 21 bytes in UTF-8, an int at most 11, and the terminator
    // one.
    char head[64];
    std::snprintf(head, sizeof head, "Erreur de socket n° %d", code);
    return SocketError(Kind::System, code, std::string(head) + "\r\n" + SocketErrorText(code));
}

// Code 0, as no system call has failed: UdpSocket::sendTo() throws this before sending, from 65508
// bytes up.
SocketError SocketError::tooLarge() {
    return SocketError(Kind::TooLarge, 0, "Taille de package trop élevée.");
}

// Also code 0, so only kind() and the message tell it from tooLarge().
SocketError SocketError::shortSend() {
    return SocketError(Kind::ShortSend, 0, "Tous les octets n'ont pas été envoyés.");
}

// The message is fixed, so code() alone separates causes such as 10013 and 10048.
SocketError SocketError::bindFailed(int code) {
    return SocketError(
        Kind::Bind, code,
        "Impossible de lier le socket. L'adresse et le port sont déjà en cours d'utilisation.");
}

} // namespace velloran
