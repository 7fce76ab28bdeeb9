// SPDX-License-Identifier: GPL-3.0-or-later
// The baselines of the start-up figures: the least Qt Widgets program with a window of the main
// window's size (320 x 345), titled "Velloran Bench Minimal". Built with BENCH_WITH_TEXT it also
// shows one line of text in Tahoma, loaded as the program loads it: what drawing any text costs.
#include <QApplication>
#include <QWidget>
#ifdef BENCH_WITH_TEXT
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#endif

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Velloran Bench Minimal"));
    window.resize(320, 345);
#ifdef BENCH_WITH_TEXT
    const QString tahoma = QStringLiteral("/usr/share/wine/fonts/tahoma.ttf");
    if (QFileInfo::exists(tahoma))
        QFontDatabase::addApplicationFont(tahoma);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    window.setFont(font);
    auto* label = new QLabel(QStringLiteral("IP CS2:"), &window);
    label->move(24, 12);
#endif
    window.show();
    return app.exec();
}
