// SPDX-License-Identifier: GPL-3.0-or-later
#include "ErrorBox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace velloran {

// Turns message text into a thrown error, and a caught error back into text for a modal box titled
// after the running executable.
void RaiseError(const QString& text) {
    throw EAppError(text);
}

QString ProgramTitle(const QString& executablePath) {
    QString name = QFileInfo(executablePath).fileName();
    // The first dot counts, not the last: "VIEW.2.EXE" is cut to "VIEW" and then becomes "View".
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString ProgramTitle() {
    const QStringList args = QCoreApplication::arguments();
    return ProgramTitle(args.isEmpty() ? QCoreApplication::applicationFilePath() : args.first());
}

QString ErrorBoxText(const QString& text) {
    // The comparison is by character code: "Done!" stays as it is, while "Done?" becomes "Done?.".
    if (text.isEmpty() || text.back().unicode() <= u'.')
        return text;
    return text + u'.';
}

QString ErrorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

void ShowErrorBox(QWidget* owner, const QString& text) {
    QMessageBox box(QMessageBox::Critical, ProgramTitle(), ErrorBoxText(text), QMessageBox::Ok,
                    owner);
    box.exec();
}

} // namespace velloran
