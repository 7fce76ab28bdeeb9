// SPDX-License-Identifier: GPL-3.0-or-later
// Velloran Commande Loc: one window that drives one locomotive through a CS2 central unit.
#include "EndRequest.h"
#include "ErrorBox.h"
#include "PadBridge.h"
#include "SocketError.h"
#include "UMainForm.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>
#include <cstdio>

namespace {

void loadFonts() {
    // Debian's fonts-wine ships a free Tahoma; without it Qt falls back to a sans font.
    for (const char* file :
         {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"})
        if (QFileInfo::exists(QString::fromLatin1(file)))
            QFontDatabase::addApplicationFont(QString::fromLatin1(file));
}

// The run time's top-level error box: start-up could not complete.
int startUpFailed(const std::exception& error, quintptr address) {
    const QString message = velloran::ErrorText(error);
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    const QString text =
        QStringLiteral("Exception %1 dans le module %2 à %3.\n\n%4")
            .arg(QStringLiteral("SocketError"),
                 QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
                 QStringLiteral("%1").arg(address, 8, 16, QLatin1Char('0')).toUpper(), message);
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Erreur d'application"), text,
                    QMessageBox::Ok);
    box.exec();
    return 1;
}

} // namespace

int main(int argc, char* argv[]) {
#ifdef Q_OS_WIN
    // The classic Windows look on every Windows, chosen here: on Windows 11, Qt 6.8 would take
    // its Windows 11 style by itself, which gives the controls other sizes and margins than the
    // window's fixed layout is made for. As the style override (not QApplication::setStyle), so
    // that a proxy style made without a base (the track bar's) takes it too, not the desktop's.
    qputenv("QT_STYLE_OVERRIDE", "windowsvista");
#endif
    QApplication app(argc, argv);
    loadFonts();

    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::French), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    std::unique_ptr<velloran::TMainForm> form;
    try {
        form = std::make_unique<velloran::TMainForm>();
    } catch (const velloran::SocketError& error) {
        return startUpFailed(error, reinterpret_cast<quintptr>(&startUpFailed));
    }
    form->show();
    // Asked by the system to end (SIGTERM, a desktop's session ending): as the window's close,
    // so that what the window holds on goes off first.
    velloran::OnEndRequest([&form] { form->close(); });
    // Game controllers act through the window's handlers; without them nothing changes.
    // D-pad left and right act once the picker has fetched the unit's list.
    const velloran::PadBridge pads(*form);
    return app.exec();
}
