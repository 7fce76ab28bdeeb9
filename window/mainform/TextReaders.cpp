// SPDX-License-Identifier: GPL-3.0-or-later
// Readers for typed and pasted texts. Every reader works on UTF-16 code units and accepts only
// ASCII digits, so any other character (a digit of another script, a full-width digit, a lone
// surrogate, a control character) simply makes the text fail. All arithmetic is unsigned or
// bounded before it could overflow, and every loop is linear in the length of the text.
#include "TextReaders.h"

#include <array>
#include <cstdint>

namespace velloran {

namespace {

// The value of an ASCII digit in the given base (10 or 16), or -1.
int DigitValue(char16_t c, int base) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (base == 16) {
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
    }
    return -1;
}

bool StartsWithHexPrefix0x(QStringView text) {
    return text.size() >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X');
}

// Reads a run of at least one hexadecimal digit that makes up the whole of `digits`, with up to
// eight significant digits (leading zeros do not count), as a 32-bit pattern.
std::optional<std::uint32_t> ReadHexPattern(QStringView digits) {
    if (digits.isEmpty())
        return std::nullopt;
    std::uint32_t value = 0;
    int significant = 0;
    for (const QChar c : digits) {
        const int d = DigitValue(c.unicode(), 16);
        if (d < 0)
            return std::nullopt;
        if (significant == 0 && d == 0)
            continue;
        if (++significant > 8)
            return std::nullopt;
        value = (value << 4) | static_cast<std::uint32_t>(d);
    }
    return value;
}

// Reads a run of at least one decimal digit that makes up the whole of `digits` as a magnitude
// no greater than `limit` (limit < 2^32).
std::optional<std::uint32_t> ReadDecimalMagnitude(QStringView digits, std::uint32_t limit) {
    if (digits.isEmpty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const QChar c : digits) {
        const int d = DigitValue(c.unicode(), 10);
        if (d < 0)
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(d);
        if (value > limit)
            return std::nullopt; // bounded: value never exceeds 10 * 2^32 + 9
    }
    return static_cast<std::uint32_t>(value);
}

// The two's-complement reading of a 32-bit pattern, without implementation-defined conversion.
qint32 FromPattern(std::uint32_t pattern) {
    if (pattern <= 0x7FFFFFFFu)
        return static_cast<qint32>(pattern);
    return static_cast<qint32>(pattern - 0x80000000u) - 0x7FFFFFFF - 1;
}

bool IsBlankOrControl(QChar c) {
    return c.unicode() <= 0x20;
}

QStringView TrimBlanksAndControls(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlankOrControl(text[begin]))
        ++begin;
    while (end > begin && IsBlankOrControl(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

// The four parts of a typed address and whether the text is well formed around them: split at
// the first three dots, the fourth part running to the next dot or the end; after that dot the
// text must end. Missing parts stay empty (and then fail to read).
struct AddressParts {
    std::array<QStringView, 4> parts;
    bool nothingAfterFourth = true;
};

AddressParts SplitAddress(QStringView text) {
    AddressParts result;
    qsizetype start = 0;
    for (int i = 0; i < 4; ++i) {
        if (start > text.size())
            break; // fewer than three dots: the remaining parts stay empty
        const qsizetype dot = text.indexOf(u'.', start);
        const qsizetype end = dot < 0 ? text.size() : dot;
        result.parts[static_cast<std::size_t>(i)] = text.sliced(start, end - start);
        start = dot < 0 ? text.size() + 1 : dot + 1;
    }
    // `start` is one past the dot that ended the fourth part (or past the end when none did).
    result.nothingAfterFourth = start >= text.size();
    return result;
}

bool PassesTest(const AddressParts& split) {
    if (!split.nothingAfterFourth)
        return false;
    for (const QStringView part : split.parts) {
        const std::optional<qint32> value = ReadInteger(TrimBlanksAndControls(part));
        if (!value || *value < 0 || *value > 255)
            return false;
    }
    return true;
}

bool IsOctalText(QStringView text) {
    if (text.isEmpty() || text[0] != u'0')
        return false;
    for (const QChar c : text) {
        if (c.unicode() < u'0' || c.unicode() > u'7')
            return false;
    }
    return true;
}

// The canonical value of one part read untrimmed, low 8 bits only, or nullopt.
std::optional<unsigned> CanonicalPartValue(QStringView part) {
    if (StartsWithHexPrefix0x(part)) {
        // One or more hexadecimal digits and nothing else; only the low 8 bits count, so any
        // number of digits is read without overflow.
        const QStringView digits = part.sliced(2);
        if (digits.isEmpty())
            return std::nullopt;
        unsigned value = 0;
        for (const QChar c : digits) {
            const int d = DigitValue(c.unicode(), 16);
            if (d < 0)
                return std::nullopt;
            value = ((value << 4) | static_cast<unsigned>(d)) & 0xFFu;
        }
        return value;
    }
    const std::optional<qint32> integer = ReadInteger(part);
    if (!integer)
        return std::nullopt;
    if (IsOctalText(part)) {
        unsigned value = 0;
        for (const QChar c : part)
            value = ((value << 3) | static_cast<unsigned>(c.unicode() - u'0')) & 0xFFu;
        return value;
    }
    return static_cast<unsigned>(static_cast<std::uint32_t>(*integer) & 0xFFu);
}

} // namespace

std::optional<qint32> ReadInteger(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    const QStringView rest = text.sliced(i);

    // "0x" is tried before a leading 0 digit: "0x1F" is hexadecimal, and "0x" alone is a hex
    // introducer without a digit, which does not read (nor does "0" followed by a letter).
    QStringView hexDigits;
    bool hex = false;
    if (StartsWithHexPrefix0x(rest)) {
        hex = true;
        hexDigits = rest.sliced(2);
    } else if (!rest.isEmpty() && (rest[0] == u'$' || rest[0] == u'x' || rest[0] == u'X')) {
        hex = true;
        hexDigits = rest.sliced(1);
    }
    if (hex) {
        const std::optional<std::uint32_t> pattern = ReadHexPattern(hexDigits);
        if (!pattern)
            return std::nullopt;
        // A minus sign negates the pattern in 32 bits: "-$1" is -1, "-$80000000" wraps to INT_MIN
        // and "-$FFFFFFFF" is 1.
        return FromPattern(negative ? 0u - *pattern : *pattern);
    }

    const std::uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
    const std::optional<std::uint32_t> magnitude = ReadDecimalMagnitude(rest, limit);
    if (!magnitude)
        return std::nullopt;
    return FromPattern(negative ? 0u - *magnitude : *magnitude);
}

qint32 ReadIntegerDef(QStringView text, qint32 defaultValue) {
    return ReadInteger(text).value_or(defaultValue);
}

bool IsValidIPv4(QStringView text) {
    return PassesTest(SplitAddress(text));
}

std::optional<QString> CanonicalIPv4(QStringView text) {
    const AddressParts split = SplitAddress(text);
    if (!PassesTest(split))
        return std::nullopt;
    QString result;
    for (const QStringView part : split.parts) {
        const std::optional<unsigned> value = CanonicalPartValue(part);
        if (!value)
            return std::nullopt;
        if (!result.isEmpty())
            result += u'.';
        result += QString::number(*value);
    }
    return result;
}

} // namespace velloran
