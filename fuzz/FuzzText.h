// SPDX-License-Identifier: GPL-3.0-or-later
// Turning a fuzzer's bytes into the texts a user could paste: the same bytes read as UTF-8
// (invalid sequences become U+FFFD) and as UTF-16 little-endian code units (lone surrogates
// and any other unit included).
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace velloran::fuzz {

inline std::vector<QString> TextsFrom(const std::uint8_t* data, std::size_t size) {
    std::vector<QString> texts;
    texts.push_back(
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    QString utf16(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
    for (std::size_t i = 0; i + 1 < size; i += 2)
        utf16[static_cast<qsizetype>(i / 2)] =
            QChar(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    texts.push_back(utf16);
    return texts;
}

// Reports a broken property with the text that broke it, then aborts so that libFuzzer keeps
// the input as a crash.
[[noreturn]] inline void Fail(const char* what, const QString& text) {
    std::fprintf(stderr, "property broken: %s\ntext (UTF-16 units):", what);
    for (const QChar c : text)
        std::fprintf(stderr, " %04x", static_cast<unsigned>(c.unicode()));
    std::fprintf(stderr, "\n");
    std::abort();
}

} // namespace velloran::fuzz
