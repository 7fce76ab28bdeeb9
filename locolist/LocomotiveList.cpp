// SPDX-License-Identifier: GPL-3.0-or-later
// The reader of the unit's list: one pass over the lines, no copy of the text. A line's depth is
// its number of leading dots (after any blanks): none opens a section ("lokomotive"), one is a
// field of the locomotive (".name=..."; ".funktionen" or ".funktionen_2" opens one of its
// functions), two a field of that function ("..nr=3"). Every other key, and every field of a
// block that is not a function (".blocks", ...), is passed over.
#include "LocomotiveList.h"

#include <cstring>
#include <optional>
#include <string_view>

namespace velloran {

namespace {

// True when the bytes are well-formed UTF-8: no overlong form, no surrogate, nothing above
// U+10FFFF.
bool validUtf8(const unsigned char* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        unsigned char low = 0x80, high = 0xBF; // the allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (n - i < length || p[i + 1] < low || p[i + 1] > high)
            return false;
        for (std::size_t k = 2; k < length; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// Decimal, or hexadecimal after 0x; nothing for anything else or a value above 32 bits.
std::optional<std::uint32_t> number(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::uint32_t numberOr0(std::string_view text) {
    return number(text).value_or(0);
}

int protocolOfType(std::string_view type) {
    // The Motorola kinds: the older units write mm2_prg or mm2_dil8, the newer ones mm_prg.
    if (type == "mm2_prg" || type == "mm2_dil8" || type == "mm_prg")
        return ProtocolMM2;
    if (type == "dcc")
        return ProtocolDCC;
    if (type == "mfx")
        return ProtocolMfx;
    return -1;
}

// The newer units write F16 to F31 in blocks of their own.
constexpr std::uint32_t SecondBlockFirst = 16;

// A function while its fields are read. A field left out is 0: a slot without ..typ is unused.
struct PendingFunction {
    std::uint32_t nr = 0;
    std::uint32_t typ = 0;
    std::uint32_t dauer = 0;
    bool second = false; // from a .funktionen_2 block
};

class Reader {
public:
    explicit Reader(LocomotiveList& list) : m_list(list) {}

    void line(std::string_view text) {
        std::size_t i = 0;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        int depth = 0;
        while (i < text.size() && text[i] == '.') {
            ++depth;
            ++i;
        }
        text.remove_prefix(i);
        const std::size_t eq = text.find('=');
        const std::string_view key = text.substr(0, eq);
        const std::string_view value = eq == text.npos ? std::string_view{} : text.substr(eq + 1);

        if (depth == 0) {
            endLocomotive();
            m_inLocomotive = key == "lokomotive";
            if (m_inLocomotive)
                m_current = Locomotive{};
            return;
        }
        if (!m_inLocomotive)
            return;
        if (depth == 1) {
            endFunction();
            if ((key == "funktionen" || key == "funktionen_2") && eq == text.npos) {
                m_function = PendingFunction{};
                m_function.second = key == "funktionen_2";
                m_inFunction = true;
            } else if (key == "name") {
                m_current.name =
                    QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
            } else if (key == "uid") {
                m_current.uid = numberOr0(value);
            } else if (key == "typ") {
                m_current.type = QByteArray(value.data(), static_cast<qsizetype>(value.size()));
            }
            return;
        }
        if (depth == 2 && m_inFunction) {
            if (key == "nr")
                m_function.nr = numberOr0(value);
            else if (key == "typ")
                m_function.typ = numberOr0(value);
            else if (key == "dauer")
                m_function.dauer = numberOr0(value);
        }
    }

    void finish() { endLocomotive(); }
    std::size_t count() const { return m_count; }

private:
    void endFunction() {
        if (!m_inFunction)
            return;
        m_inFunction = false;
        // A .funktionen_2 block numbers its functions from 0 or from 16 (a number left out is
        // 0): F16 either way.
        std::uint32_t nr = m_function.nr;
        if (m_function.second && nr < SecondBlockFirst)
            nr += SecondBlockFirst;
        if (nr >= static_cast<std::uint32_t>(FunctionCount))
            return;
        LocomotiveFunction& f = m_current.functions[nr];
        f.kind = static_cast<int>(m_function.typ & 0x7F);
        f.momentary = (m_function.typ & 0x80) != 0;
        // A duration no one would hold a function for counts as none (a damaged entry).
        f.duration =
            m_function.dauer <= MaxFunctionDuration ? static_cast<int>(m_function.dauer) : 0;
    }

    void endLocomotive() {
        endFunction();
        if (!m_inLocomotive)
            return;
        m_inLocomotive = false;
        const std::string_view type(m_current.type.constData(),
                                    static_cast<std::size_t>(m_current.type.size()));
        m_current.protocol = protocolOfType(type);
        m_current.address = AddressOf(m_current.protocol, m_current.uid).value_or(0);
        ++m_count;
        if (m_list.size() < MaxLocomotives)
            m_list.push_back(std::move(m_current));
    }

    LocomotiveList& m_list;
    Locomotive m_current;
    PendingFunction m_function;
    bool m_inLocomotive = false;
    bool m_inFunction = false;
    std::size_t m_count = 0;
};

QString lineError(const char* format, std::size_t line) {
    return QString::fromUtf8(format).arg(line);
}

} // namespace

QString ParseLocomotiveList(const QByteArray& text, LocomotiveList& list) {
    list.clear();
    const char* p = text.constData();
    const char* const end = p + text.size();
    if (end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0)
        p += 3; // a byte-order mark

    LocomotiveList read;
    Reader reader(read);
    bool header = false;
    std::size_t number = 0;
    while (p < end) {
        const char* newline =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* lineEnd = newline != nullptr ? newline : end;
        ++number;
        std::size_t length = static_cast<std::size_t>(lineEnd - p);
        if (length > MaxLineLength)
            return lineError("La liste de la centrale a une ligne trop longue (ligne %1).", number);
        if (!validUtf8(reinterpret_cast<const unsigned char*>(p), length))
            return lineError("La liste de la centrale n'est pas un texte UTF-8 valide (ligne %1).",
                             number);
        if (length > 0 && p[length - 1] == '\r')
            --length;
        const std::string_view line(p, length);
        p = newline != nullptr ? newline + 1 : end;
        if (!header) {
            // Blank lines may come first; then the list's own header.
            if (line.find_first_not_of(" \t") == line.npos)
                continue;
            if (line.substr(0, line.find_last_not_of(" \t") + 1) != "[lokomotive]")
                return QStringLiteral(
                    "La réponse de la centrale n'est pas une liste de locomotives.");
            header = true;
            continue;
        }
        reader.line(line);
    }
    if (!header)
        return QStringLiteral("La réponse de la centrale n'est pas une liste de locomotives.");
    reader.finish();
    if (reader.count() > MaxLocomotives)
        return QStringLiteral("La liste de la centrale a trop de locomotives (plus de %1).")
            .arg(MaxLocomotives);
    if (read.empty())
        return QStringLiteral("La liste de la centrale ne contient aucune locomotive.");
    list = std::move(read);
    return {};
}

} // namespace velloran
