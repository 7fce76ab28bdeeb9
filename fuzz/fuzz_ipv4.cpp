// SPDX-License-Identifier: GPL-3.0-or-later
// IsValidIPv4 and CanonicalIPv4 on any pasted text. Checks: the test agrees with a model built
// on a plain split at every dot; the canonical form agrees with a model that takes the low
// 8 bits from the last digits; a canonical form implies a valid text, is plain dotted decimal
// (0..255, no leading zeros) and reads back as itself.
#include "FuzzText.h"
#include "TextReaders.h"

#include <QStringList>
#include <optional>

using velloran::ReadInteger;

namespace {

QStringView Trimmed(QStringView part) {
    while (!part.isEmpty() && part.front().unicode() <= 0x20)
        part = part.sliced(1);
    while (!part.isEmpty() && part.back().unicode() <= 0x20)
        part.chop(1);
    return part;
}

// Four parts and at most one empty fifth (the single trailing dot).
std::optional<QStringList> ModelParts(const QString& text) {
    QStringList parts = text.split(u'.');
    if (parts.size() == 5 && parts[4].isEmpty())
        parts.removeLast();
    if (parts.size() != 4)
        return std::nullopt;
    return parts;
}

bool ModelValid(const QString& text) {
    const std::optional<QStringList> parts = ModelParts(text);
    if (!parts)
        return false;
    for (const QString& part : *parts) {
        const std::optional<qint32> v = ReadInteger(Trimmed(part));
        if (!v || *v < 0 || *v > 255)
            return false;
    }
    return true;
}

bool AllOf(QStringView s, bool (*pred)(char16_t)) {
    for (const QChar c : s) {
        if (!pred(c.unicode()))
            return false;
    }
    return true;
}
bool IsHex(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
bool IsOctal(char16_t c) {
    return c >= u'0' && c <= u'7';
}
bool IsDecimal(char16_t c) {
    return c >= u'0' && c <= u'9';
}

std::optional<unsigned> ModelPartValue(const QString& part) {
    if (part.startsWith(u"0x") || part.startsWith(u"0X")) {
        const QStringView digits = QStringView(part).sliced(2);
        if (digits.isEmpty() || !AllOf(digits, IsHex))
            return std::nullopt;
        // The last two hexadecimal digits are the low 8 bits.
        return digits.right(2).toUInt(nullptr, 16);
    }
    const std::optional<qint32> v = ReadInteger(part);
    if (!v)
        return std::nullopt;
    if (part.startsWith(u'0') && AllOf(part, IsOctal)) // the last three octal digits: 9 bits
        return QStringView(part).right(3).toUInt(nullptr, 8) & 0xFFu;
    return static_cast<unsigned>(*v) & 0xFFu;
}

std::optional<QString> ModelCanonical(const QString& text) {
    if (!ModelValid(text))
        return std::nullopt;
    const QStringList parts = *ModelParts(text);
    QStringList values;
    for (const QString& part : parts) {
        const std::optional<unsigned> v = ModelPartValue(part);
        if (!v)
            return std::nullopt;
        values << QString::number(*v);
    }
    return values.join(u'.');
}

bool IsPlainDottedDecimal(const QString& form) {
    const QStringList parts = form.split(u'.');
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3 || !AllOf(part, IsDecimal))
            return false;
        if (part.size() > 1 && part.startsWith(u'0'))
            return false;
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using velloran::fuzz::Fail;
    for (const QString& text : velloran::fuzz::TextsFrom(data, size)) {
        const bool valid = velloran::IsValidIPv4(text);
        const std::optional<QString> form = velloran::CanonicalIPv4(text);
        if (valid != ModelValid(text))
            Fail(valid ? "accepted an invalid address" : "rejected a valid address", text);
        if (form != ModelCanonical(text))
            Fail("canonical form differs from the model", text);
        if (!form)
            continue;
        if (!valid)
            Fail("canonical form of a text that fails the test", text);
        if (!IsPlainDottedDecimal(*form))
            Fail("canonical form is not plain dotted decimal", text);
        if (!velloran::IsValidIPv4(*form) || velloran::CanonicalIPv4(*form) != form)
            Fail("canonical form does not read back as itself", text);
    }
    return 0;
}
