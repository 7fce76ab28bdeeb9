// SPDX-License-Identifier: GPL-3.0-or-later
// The standard error box's texts: the program's title and the "." rule of its text.
#include "ErrorBox.h"

#include <QCoreApplication>
#include <QTest>

using namespace velloran;

class TestErrorBox : public QObject {
    Q_OBJECT

private slots:
    void programTitle_data();
    void programTitle();
    void boxText_data();
    void boxText();
};

void TestErrorBox::programTitle_data() {
    // The executable's file name without its directory, up to its first dot, its first letter
    // unchanged and the rest in lower case.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("Linux") << "/usr/bin/velloran-loc"
                           << "velloran-loc";
    QTest::newRow("Windows") << "velloran-loc.exe"
                             << "velloran-loc";
    QTest::newRow("letters in upper case") << "Velloran-LOC.EXE"
                                           << "Velloran-loc";
    QTest::newRow("up to the first dot") << "/opt/a.b.c"
                                         << "a";
}

void TestErrorBox::programTitle() {
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(ProgramTitle(path), title);
    // The running program's own, as the platform names it (a Windows path under Windows).
    QCOMPARE(ProgramTitle(), QStringLiteral("tst_errorbox"));
}

void TestErrorBox::boxText_data() {
    // A "." is added unless the text already ends in "." or in a character with a lower code.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a word") << "Panne"
                            << "Panne.";
    QTest::newRow("a dot") << "Fin."
                           << "Fin.";
    QTest::newRow("an exclamation mark") << "L'adresse IP n'est pas valide!"
                                         << "L'adresse IP n'est pas valide!";
    QTest::newRow("a closing parenthesis") << "(10022)"
                                           << "(10022)";
    QTest::newRow("a line break") << "Ligne\r\n"
                                  << "Ligne\r\n";
    QTest::newRow("a slash, just above the dot") << "a/"
                                                 << "a/.";
    QTest::newRow("a letter with an accent") << "Accès refusé"
                                             << "Accès refusé.";
    QTest::newRow("empty") << ""
                           << "";
}

void TestErrorBox::boxText() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(ErrorBoxText(text), shown);
}

QTEST_GUILESS_MAIN(TestErrorBox)

#include "tst_errorbox.moc"
