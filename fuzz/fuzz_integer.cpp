// SPDX-License-Identifier: GPL-3.0-or-later
// ReadInteger on any pasted text, checked against a plain model of the integer rule written
// independently here: optional blanks (U+0020), an optional sign, then decimal digits in the
// signed 32-bit range, or a hexadecimal number after "$", "x", "X", "0x" or "0X" with at most
// eight significant digits, taken as a 32-bit two's-complement pattern; nothing after it.
#include "FuzzText.h"
#include "TextReaders.h"

#include <optional>
#include <string>

namespace {

bool IsDecimal(char16_t c) {
    return c >= u'0' && c <= u'9';
}
bool IsHex(char16_t c) {
    return IsDecimal(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

std::optional<qint32> Model(const std::u16string& text) {
    std::size_t i = text.find_first_not_of(u' ');
    if (i == std::u16string::npos)
        return std::nullopt;
    bool negative = false;
    if (text[i] == u'+' || text[i] == u'-') {
        negative = text[i] == u'-';
        ++i;
    }
    std::u16string digits = text.substr(i);
    bool hex = false;
    if (digits.rfind(u"0x", 0) == 0 || digits.rfind(u"0X", 0) == 0) {
        hex = true;
        digits.erase(0, 2);
    } else if (!digits.empty() && (digits[0] == u'$' || digits[0] == u'x' || digits[0] == u'X')) {
        hex = true;
        digits.erase(0, 1);
    }
    if (digits.empty())
        return std::nullopt;
    for (const char16_t c : digits) {
        if (!(hex ? IsHex(c) : IsDecimal(c)))
            return std::nullopt;
    }
    const std::size_t firstSignificant = digits.find_first_not_of(u'0');
    const std::u16string significant = firstSignificant == std::u16string::npos
                                           ? std::u16string()
                                           : digits.substr(firstSignificant);
    if (significant.size() > (hex ? 8u : 10u))
        return std::nullopt;
    long long magnitude = 0;
    for (const char16_t c : significant) {
        const int d = IsDecimal(c) ? c - u'0' : (c | 0x20) - u'a' + 10;
        magnitude = magnitude * (hex ? 16 : 10) + d; // at most 10 decimal or 8 hex digits
    }
    long long value = negative ? -magnitude : magnitude;
    if (hex) {
        value = ((value % 0x100000000LL) + 0x100000000LL) % 0x100000000LL; // the 32-bit pattern
        if (value >= 0x80000000LL)
            value -= 0x100000000LL;
    } else if (value < -2147483648LL || value > 2147483647LL) {
        return std::nullopt;
    }
    return static_cast<qint32>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const QString& text : velloran::fuzz::TextsFrom(data, size)) {
        const std::optional<qint32> got = velloran::ReadInteger(text);
        const std::optional<qint32> expected = Model(text.toStdU16String());
        if (got != expected)
            velloran::fuzz::Fail(got ? (expected ? "wrong value" : "read a text that does not read")
                                     : "rejected an integer",
                                 text);
        if (velloran::ReadIntegerDef(text, 12345) != expected.value_or(12345))
            velloran::fuzz::Fail("ReadIntegerDef differs from ReadInteger", text);
        // A value read back from its own decimal text is the same value.
        if (got && velloran::ReadInteger(QString::number(*got)) != got)
            velloran::fuzz::Fail("decimal text of the value does not read back", text);
    }
    return 0;
}
