// SPDX-License-Identifier: GPL-3.0-or-later
// The error of a handler and the standard error box that shows it.
#pragma once

#include <QString>
#include <stdexcept>

class QWidget;

namespace velloran {

// An error raised by a handler: it ends that handler and every handler that called it.
class EAppError : public std::runtime_error {
public:
    explicit EAppError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

[[noreturn]] void RaiseError(const QString& text);

// The program's title: the executable's file name without its directory, up to its first dot,
// its first letter unchanged and the rest in lower case.
QString ProgramTitle(const QString& executablePath);
QString ProgramTitle(); // of the running program

// The text of an error as the box shows it: a "." is added unless the text already ends in
// "." or in a character with a lower code (an empty text stays empty).
QString ErrorBoxText(const QString& text);

// The text of any error caught at a boundary (our errors, socket errors, anything else).
QString ErrorText(const std::exception& error);

// The standard error box: modal, error icon, the program's title, the text with the "." rule.
void ShowErrorBox(QWidget* owner, const QString& text);

} // namespace velloran
