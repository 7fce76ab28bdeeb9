// SPDX-License-Identifier: GPL-3.0-or-later
// The one table of the functions' kinds: what the facts of the unit's list settle (every kind
// from 1 to 126 has a name, 127 none), the tooltips' texts read from it, and the guides' tables
// (English and French) the same as it, a check that fails on each of a few faults.
#include "FunctionKinds.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <map>

using namespace velloran;

namespace {

// One row of a guide's table, a kind or a range of kinds ("50 to 81").
struct GuideRow {
    // Both ends are inclusive, and a row for a single kind has last equal to first, so the same
    // loops serve both forms.
    int first = 0;
    int last = 0;
    QString french;
    QString english; // the English guide only
    QString icon;    // the icon's name, or empty for "—"
};

// A guide that can't be opened gives an empty string, which guides() turns into a failure naming
// the file. VELLORAN_DOCS_DIR has to be a string literal, since it is joined to "/" at compile
// time.
QString ReadGuide(const QString& name) {
    QFile file(QStringLiteral(VELLORAN_DOCS_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The differences between a guide's table and the program's, one line each; empty when they are
// the same. A range row "a to b" ("a à b") names the first and the last of its kinds.
QStringList Differences(const QString& guide, bool english) {
    const QString begin = QStringLiteral("<!-- function kinds begin");
    const QString end = QStringLiteral("<!-- function kinds end -->");
    const qsizetype from = guide.indexOf(begin);
    const qsizetype to = guide.indexOf(end);
    // A missing end mark is caught here too: indexOf then gives -1, which is less than any valid
    // start.
    if (from < 0 || to < from)
        return {QStringLiteral("no table between the marks")};
    const QStringList lines =
        guide.mid(from, to - from).split(QLatin1Char('\n')).mid(1); // after the mark's line
    const QString range = english ? QStringLiteral(" to ") : QStringLiteral(" à ");
    // The second number is optional: "50 à 81" captures 50 and 81, "13" captures the first alone.
    // The range word is that of the guide's language, so a French range in the English guide is no
    // match.
    const QRegularExpression kinds(QStringLiteral("^(\\d+)(?:%1(\\d+))?$").arg(range));
    QStringList differences;
    std::map<int, GuideRow> rows; // by first kind
    int row = 0;
    for (const QString& line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        // Malformed lines count as well, blank ones don't, so the header and the rule are rows 1
        // and 2 wherever blank lines fall.
        ++row;
        QStringList cells = line.trimmed().split(QLatin1Char('|'));
        // The outer bars leave an empty string at each end of the split: "| 13 | Cloche | `bell`
        // |" gives five parts, and cutting the two empty ones leaves three cells.
        if (cells.size() < 3 || !cells.first().isEmpty() || !cells.last().isEmpty()) {
            differences << QStringLiteral("not a table row: %1").arg(line);
            continue;
        }
        cells = cells.mid(1, cells.size() - 2);
        for (QString& cell : cells)
            cell = cell.trimmed();
        if (row <= 2) // the header and the rule
            continue;
        // The kind, the French name, the English name in the English guide, then the icon.
        if (cells.size() != (english ? 4 : 3)) {
            differences << QStringLiteral("not %1 cells: %2").arg(english ? 4 : 3).arg(line);
            continue;
        }
        const QRegularExpressionMatch match = kinds.match(cells[0]);
        if (!match.hasMatch()) {
            differences << QStringLiteral("not a kind: %1").arg(cells[0]);
            continue;
        }
        GuideRow r;
        r.first = match.captured(1).toInt();
        r.last = match.hasCaptured(2) ? match.captured(2).toInt() : r.first;
        r.french = cells[1];
        if (english)
            r.english = cells[2];
        const QString icon = cells.last();
        if (icon != QStringLiteral("—")) {
            // At least three characters, so that something stands between the two backquotes.
            if (icon.size() < 3 || !icon.startsWith(QLatin1Char('`')) ||
                !icon.endsWith(QLatin1Char('`')))
                differences
                    << QStringLiteral("kind %1: not an icon's name: %2").arg(r.first).arg(icon);
            r.icon = icon.mid(1, icon.size() - 2);
        }
        // A backwards range is still stored, but the loop over its kinds below then runs zero
        // times and covers none of them.
        if (r.last < r.first || rows.count(r.first))
            differences << QStringLiteral("kind %1 twice, or backwards").arg(r.first);
        rows[r.first] = r;
    }

    QSet<int> covered;
    for (const auto& [first, r] : rows) {
        // Both ends are needed, as the expected name is built from them. When one is unknown the
        // whole row is skipped and its kinds stay uncovered, so those the program has are also
        // reported as missing.
        const FunctionKindInfo* a = FindFunctionKind(r.first);
        const FunctionKindInfo* b = FindFunctionKind(r.last);
        if (!a || !b) {
            differences << QStringLiteral("kind %1: not in the program's table").arg(r.first);
            continue;
        }
        // A pointer to member lets one lambda build the expected French and English cells. The
        // joining word follows the guide, not the column: for 50 to 81 the French cell of the
        // English guide must read "Touche F0 to Touche F31".
        auto spanned = [&](const char* FunctionKindInfo::*field) {
            const QString x = QString::fromUtf8(a->*field);
            return r.first == r.last ? x : x + range + QString::fromUtf8(b->*field);
        };
        if (r.french != spanned(&FunctionKindInfo::french))
            differences << QStringLiteral("kind %1: \"%2\", the program \"%3\"")
                               .arg(r.first)
                               .arg(r.french, spanned(&FunctionKindInfo::french));
        if (english && r.english != spanned(&FunctionKindInfo::english))
            differences << QStringLiteral("kind %1: \"%2\", the program \"%3\"")
                               .arg(r.first)
                               .arg(r.english, spanned(&FunctionKindInfo::english));
        // Names are compared at the ends of a range, but the icon must hold for every kind inside
        // it.
        for (int kind = r.first; kind <= r.last; ++kind) {
            covered.insert(kind);
            const FunctionKindInfo* info = FindFunctionKind(kind);
            // A kind without an icon becomes an empty string, which equals what a "—" cell leaves
            // in the row.
            const QString icon = info && info->icon ? QString::fromLatin1(info->icon) : QString();
            if (!info)
                differences << QStringLiteral("kind %1: not in the program's table").arg(kind);
            else if (icon != r.icon)
                differences << QStringLiteral("kind %1: icon \"%2\", the program \"%3\"")
                                   .arg(kind)
                                   .arg(r.icon, icon);
        }
    }
    // The loop above goes from the guide to the program; this one goes the other way and finds
    // kinds that no row covers.
    for (const FunctionKindInfo& info : FunctionKinds()) {
        if (!covered.contains(info.kind))
            differences << QStringLiteral("kind %1: missing").arg(info.kind);
    }
    return differences;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the rows for the one
// it is named after.
class TestFunctionKinds : public QObject {
    Q_OBJECT

private slots:
    void everyKnownKindNamed();
    void tooltipsReadTheTable();
    void guides_data();
    void guides();
    void guideFaultsFound_data();
    void guideFaultsFound();
};

// The facts of the unit's list: 1 to 126 all have a meaning, 127 is unknown, 0 is none; the
// numbered keys 50 to 81 are F0 to F31. Each kind once, in order, names in both languages.
void TestFunctionKinds::everyKnownKindNamed() {
    for (int kind = 0; kind <= 127; ++kind) {
        const FunctionKindInfo* info = FindFunctionKind(kind);
        QCOMPARE(info != nullptr, kind >= 1 && kind <= 126);
        if (!info)
            continue;
        // Together with the size check at the end this rules out duplicates: 126 different kinds
        // are found, and the table has exactly 126 entries.
        QCOMPARE(info->kind, kind);
        QVERIFY(info->french && *info->french);
        QVERIFY(info->english && *info->english);
        if (kind >= 50 && kind <= 81) {
            QCOMPARE(QString::fromUtf8(info->french), QStringLiteral("Touche F%1").arg(kind - 50));
            QVERIFY(!info->icon);
        }
    }
    QVERIFY(!FindFunctionKind(-1));
    QVERIFY(!FindFunctionKind(128));
    QCOMPARE(FunctionKinds().size(), std::size_t{126});
}

void TestFunctionKinds::tooltipsReadTheTable() {
    for (const FunctionKindInfo& info : FunctionKinds()) {
        // The braces give the kind, whether it is momentary, and its duration in seconds, 0 for
        // none.
        QCOMPARE(FunctionKindText({info.kind, false, 0}), QString::fromUtf8(info.french));
        QCOMPARE(FunctionKindText({info.kind, true, 0}),
                 QString::fromUtf8(info.french) + QStringLiteral(" (momentanée)"));
    }
    // A kind without a name falls back to its number, and the duration is still added.
    QCOMPARE(FunctionKindText({127, false, 5}),
             QStringLiteral("Fonction, type 127 (temporisée, 5 s)"));
}

void TestFunctionKinds::guides_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("english");
    QTest::newRow("English") << "guide.md" << true;
    QTest::newRow("French") << "guide.fr.md" << false;
}

void TestFunctionKinds::guides() {
    QFETCH(QString, file);
    QFETCH(bool, english);
    const QString guide = ReadGuide(file);
    QVERIFY2(!guide.isEmpty(), qPrintable(file));
    const QStringList differences = Differences(guide, english);
    // All the differences are joined, so one run shows everything that has to be corrected.
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QLatin1Char('\n'))));
}

void TestFunctionKinds::guideFaultsFound_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("a French name changed") << "guide.fr.md" << false << "| 10 | Klaxon |"
                                           << "| 10 | Corne |";
    QTest::newRow("an English name changed") << "guide.md" << true << "| Horn |"
                                             << "| Hooter |";
    QTest::newRow("the window's name in the English guide")
        << "guide.md" << true << "| 13 | Cloche |"
        << "| 13 | Clochette |";
    QTest::newRow("an icon changed") << "guide.md" << true << "`bell`"
                                     << "`bell-outline`";
    // The dash parses as no icon, so the row itself stays well formed and the icon comparison has
    // to notice.
    QTest::newRow("an icon left out") << "guide.fr.md" << false << "`bell`"
                                      << "—";
    // The newline goes with the row, so no blank line remains and kind 12 is found by the final
    // check for missing kinds.
    QTest::newRow("a row left out") << "guide.fr.md" << false << "| 12 | Sifflet | `whistle` |\n"
                                    << "";
    QTest::newRow("a kind the program lacks") << "guide.md" << true << "| 1 | Feux |"
                                              << "| 127 | Feux |";
    // The shortened row agrees with itself, as 79 - 50 = 29 gives F29, so its names pass. What
    // fails is that 80 and 81 are no longer covered.
    QTest::newRow("a range cut short")
        << "guide.fr.md" << false << "| 50 à 81 | Touche F0 à Touche F31 |"
        << "| 50 à 79 | Touche F0 à Touche F29 |";
    QTest::newRow("a cell more") << "guide.fr.md" << false << "| 13 | Cloche | `bell` |"
                                 << "| 13 | Cloche | Bell | `bell` |";
    QTest::newRow("the marks gone") << "guide.md" << true << "<!-- function kinds end -->"
                                    << "";
}

void TestFunctionKinds::guideFaultsFound() {
    QFETCH(QString, file);
    QFETCH(bool, english);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QString guide = ReadGuide(file);
    // Needed before the edit: an unreadable guide has no marks and so yields a difference of its
    // own, which would let the test pass without trying the fault.
    QVERIFY2(guide.contains(before), qPrintable(before));
    guide.replace(before, after);
    // Any difference will do; which message it gives is not checked.
    QVERIFY(!Differences(guide, english).isEmpty());
}

QTEST_GUILESS_MAIN(TestFunctionKinds)
#include "tst_functionkinds.moc"
