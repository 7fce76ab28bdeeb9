// SPDX-License-Identifier: GPL-3.0-or-later
// The window's commands waiting for the unit's answers: which answer is news, which the answer
// to our newest command, and which history that a newer command has overtaken, however the
// answers come (late, reordered, doubled, lost, or mixed with changes made elsewhere).
#include "OwnCommands.h"
#include "UnitFrames.h"

#include <QTest>

using namespace velloran;

namespace {
constexpr std::uint16_t Loco = 0xC003;

// One step of a sequence: "F1+" / "F1-" a function command of ours (on / off), "S500" a speed
// command, "D1".."D3" a direction command; the same with a leading "?" for the unit's answer
// or report; "QF1", "QS", "QD" our query of a function, the speed, the direction; "@1500" the
// time goes on to 1500 ms; "!" a new selection of the locomotive forgets its commands. Answers
// write their verdict: N news, L latest, O overtaken, A ask the unit.
QString run(const QStringList& steps) {
    std::int64_t now = 0;
    OwnCommands own([&now] { return now; });
    QString verdicts;
    for (const QString& step : steps) {
        if (step.startsWith(u'@')) {
            now = step.mid(1).toLongLong();
            continue;
        }
        if (step == u"!") {
            own.forget(Loco);
            continue;
        }
        if (step.startsWith(u'Q')) {
            const QString what = step.mid(1);
            own.sent(what == u"S"   ? BuildSpeedQuery(Loco >> 8, Loco & 0xFF)
                     : what == u"D" ? BuildDirectionQuery(Loco >> 8, Loco & 0xFF)
                                    : BuildFunctionQuery(Loco >> 8, Loco & 0xFF,
                                                         std::uint8_t(what.mid(1).toInt())));
            continue;
        }
        const bool answer = step.startsWith(u'?');
        const QString s = answer ? step.mid(1) : step;
        CanFrame frame{};
        if (s.startsWith(u'F')) {
            const int n = s.mid(1, s.size() - 2).toInt();
            const bool on = s.endsWith(u'+');
            frame = answer ? sim::MakeFunctionReport(Loco, n, on)
                           : BuildFunctionSet(Loco >> 8, Loco & 0xFF, std::uint8_t(n), on);
        } else if (s.startsWith(u'S')) {
            const int speed = s.mid(1).toInt();
            frame = answer ? sim::MakeSpeedReport(Loco, speed)
                           : BuildSpeedSet(Loco >> 8, Loco & 0xFF, speed);
        } else {
            const int dir = s.mid(1).toInt();
            frame = answer ? sim::MakeDirectionReport(Loco, dir)
                           : BuildDirectionSet(Loco >> 8, Loco & 0xFF, std::uint8_t(dir));
        }
        if (!answer) {
            own.sent(frame);
            continue;
        }
        switch (own.answer(frame)) {
        case OwnCommands::Verdict::News:
            verdicts += u'N';
            break;
        case OwnCommands::Verdict::Latest:
            verdicts += u'L';
            break;
        case OwnCommands::Verdict::Overtaken:
            verdicts += u'O';
            break;
        case OwnCommands::Verdict::Ask:
            verdicts += u'A';
            break;
        }
    }
    return verdicts;
}
} // namespace

class TestOwnCommands : public QObject {
    Q_OBJECT
private slots:
    void verdicts_data();
    void verdicts();
};

void TestOwnCommands::verdicts_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected");
    QTest::newRow("an answer at once") << QStringList{"F1+", "?F1+"} << "L";
    QTest::newRow("a report, nothing of ours waiting") << QStringList{"?F1+"} << "N";
    QTest::newRow("two clicks, late answers in order")
        << QStringList{"F1+", "F1-", "?F1+", "?F1-"} << "OL";
    QTest::newRow("three clicks, answers in reverse order")
        << QStringList{"F1+", "F1-", "F1+", "?F1+", "?F1-", "?F1+"} << "OOL";
    // An older answer after the newest one: late, or a change elsewhere; the query decides.
    QTest::newRow("the newest answered before an older one")
        << QStringList{"F1+", "F1-", "F1+", "?F1+", "?F1+", "?F1-", "QF1", "?F1+"} << "OLAL";
    QTest::newRow("a key's two frames") << QStringList{"F1+", "F1+", "?F1+", "?F1+"} << "OL";
    // Once answered, a command hides nothing: a doubled answer is shown as any report is.
    QTest::newRow("an answer doubled") << QStringList{"F1+", "?F1+", "?F1+"} << "LN";
    QTest::newRow("an overtaken answer doubled after the newest")
        << QStringList{"F1+", "F1-", "?F1+", "?F1-", "?F1+"} << "OLN";
    QTest::newRow("an answer lost, then a report after the expiry")
        << QStringList{"F1+", "F1-", "?F1-", "@20000", "?F1+"} << "LN";
    QTest::newRow("functions apart") << QStringList{"F1+", "F2+", "?F1+", "?F2+"} << "LL";
    QTest::newRow("a change made elsewhere meanwhile")
        << QStringList{"F1+", "?F1-", "F1-", "?F1+", "?F1-"} << "NOL";
    QTest::newRow("changes elsewhere back to the value we sent, answered at once")
        << QStringList{"F5+", "?F5+", "@100", "?F5-", "F5-", "?F5-", "@200", "?F5+",
                       "F5+", "?F5+", "@300", "?F5-", "F5-", "?F5-", "@400", "?F5+"}
        << "LNLNLNLN";
    QTest::newRow("a speed elsewhere back to the one we sent")
        << QStringList{"S300", "?S300", "@500", "?S0", "@900", "?S300"} << "LNN";
    QTest::newRow("a drag's speeds answered late")
        << QStringList{"S100", "S200", "S300", "S300", "?S100", "?S200", "?S300", "?S300"}
        << "OOOL";
    QTest::newRow("a speed made elsewhere") << QStringList{"S100", "?S700", "?S100"} << "NL";
    QTest::newRow("a reversal answered with a direction")
        << QStringList{"D3", "D3", "?D2", "?D1"} << "OL";
    QTest::newRow("no direction reported") << QStringList{"D3", "?D0", "?D1"} << "NL";
    // A new selection starts from the unit's answers to its queries.
    QTest::newRow("chosen again: the query's answer, whatever was sent before")
        << QStringList{"S10", "S20", "S30",  "S20",  "?S10", "?S20",
                       "!",   "QS",  "?S20", "?S30", "?S20"}
        << "OOLNN";
    QTest::newRow("chosen again: a function's query")
        << QStringList{"F3+", "F3-", "!", "QF3", "?F3+", "?F3-"} << "LN";
    // A command matches only while it waits: past its expiry a report of its value is its late
    // answer or a change made elsewhere, and the unit is asked. The expiry learns from it for
    // the commands that still wait and those sent later: a unit 1.6 s late from the start has
    // its second answer known as ours; one 5 s late has both asked about (both had expired).
    QTest::newRow("two clicks, answers 1.6 s late")
        << QStringList{"F1+", "@100", "F1-", "@1600", "?F1+", "@1700", "?F1-"} << "AL";
    QTest::newRow("two clicks, answers 5 s late")
        << QStringList{"F1+", "@100", "F1-", "@5000", "?F1+", "@5100", "?F1-"} << "AA";
    QTest::newRow("then clicks answered 5 s late wait for them")
        << QStringList{"F1+", "@5000",  "?F1+", "@6000",  "F1-", "@6100",
                       "F1+", "@11000", "?F1-", "@11100", "?F1+"}
        << "AOL";
    // A key's two ons whose answers were lost, then another controller switches the function
    // off (shown) and, 1.7 s later, on again: the unit is asked, and its answer is ours.
    QTest::newRow("two lost ons, then changes elsewhere")
        << QStringList{"F3+", "F3+", "@500", "?F3-", "@2200", "?F3+", "QF3", "?F3+"} << "NAL";
    QTest::newRow("an expired query answered late") << QStringList{"QS", "@1600", "?S300"} << "N";
}

void TestOwnCommands::verdicts() {
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);
    QCOMPARE(run(steps), expected);
}

QTEST_APPLESS_MAIN(TestOwnCommands)
#include "tst_owncommands.moc"
