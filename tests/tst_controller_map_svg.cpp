// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures of the controller map: every row of the map has one caption in each language,
// named as people know the control (not by SDL's identifier), and no two leader lines cross.
#include "ControllerMapSvg.h"

#include <QTest>

using namespace velloran::pad;
using velloran::pad::svg::Language;
using velloran::pad::svg::Leader;

namespace {
struct Segment {
    qint64 x1, y1, x2, y2;
};

// > 0: c is left of a->b, < 0: right, 0: on the line.
qint64 turn(qint64 ax, qint64 ay, qint64 bx, qint64 by, qint64 cx, qint64 cy) {
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}
bool within(qint64 a, qint64 b, qint64 c) {
    return std::min(a, b) <= c && c <= std::max(a, b);
}
// Whether two segments have a point in common (crossing, touching or overlapping).
bool meet(const Segment& p, const Segment& q) {
    const qint64 d1 = turn(p.x1, p.y1, p.x2, p.y2, q.x1, q.y1);
    const qint64 d2 = turn(p.x1, p.y1, p.x2, p.y2, q.x2, q.y2);
    const qint64 d3 = turn(q.x1, q.y1, q.x2, q.y2, p.x1, p.y1);
    const qint64 d4 = turn(q.x1, q.y1, q.x2, q.y2, p.x2, p.y2);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
        return true;
    auto onP = [&](qint64 x, qint64 y) { return within(p.x1, p.x2, x) && within(p.y1, p.y2, y); };
    auto onQ = [&](qint64 x, qint64 y) { return within(q.x1, q.x2, x) && within(q.y1, q.y2, y); };
    return (d1 == 0 && onP(q.x1, q.y1)) || (d2 == 0 && onP(q.x2, q.y2)) ||
           (d3 == 0 && onQ(p.x1, p.y1)) || (d4 == 0 && onQ(p.x2, p.y2));
}

QString escaped(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()))
        .toHtmlEscaped(); // &, <, > and " as the picture writes them
}
} // namespace

Q_DECLARE_METATYPE(Segment)

class TestControllerMapSvg : public QObject {
    Q_OBJECT
private slots:
    void meetingSegments_data();
    void meetingSegments();
    void noLeaderLinesCross();
    void everyRowInBothPictures_data();
    void everyRowInBothPictures();
};

// The check below must see a crossing when there is one.
void TestControllerMapSvg::meetingSegments_data() {
    QTest::addColumn<Segment>("p");
    QTest::addColumn<Segment>("q");
    QTest::addColumn<bool>("meeting");
    QTest::newRow("crossing") << Segment{0, 0, 10, 10} << Segment{0, 10, 10, 0} << true;
    QTest::newRow("one ends on the other") << Segment{0, 0, 10, 0} << Segment{5, 5, 5, 0} << true;
    QTest::newRow("overlapping on a line") << Segment{0, 0, 10, 0} << Segment{5, 0, 20, 0} << true;
    QTest::newRow("on a line, apart") << Segment{0, 0, 10, 0} << Segment{11, 0, 20, 0} << false;
    QTest::newRow("parallel") << Segment{0, 0, 10, 10} << Segment{0, 1, 10, 11} << false;
    QTest::newRow("would cross if longer") << Segment{0, 0, 4, 4} << Segment{0, 10, 10, 0} << false;
    // Two controls side by side, leaders to captions below one another: the control further
    // from the captions must take the lower one.
    QTest::newRow("leaders fanning out")
        << Segment{576, 270, 702, 346} << Segment{644, 270, 702, 300} << false;
    QTest::newRow("leaders swapped")
        << Segment{576, 270, 702, 300} << Segment{644, 270, 702, 346} << true;
}

void TestControllerMapSvg::meetingSegments() {
    QFETCH(Segment, p);
    QFETCH(Segment, q);
    QFETCH(bool, meeting);
    QCOMPARE(meet(p, q), meeting);
    QCOMPARE(meet(q, p), meeting);
}

void TestControllerMapSvg::noLeaderLinesCross() {
    const std::vector<Leader> leaders = svg::Layout();
    for (std::size_t i = 0; i < leaders.size(); ++i) {
        const Leader& a = leaders[i];
        QVERIFY(a.fromX != a.toX || a.fromY != a.toY);
        for (std::size_t j = i + 1; j < leaders.size(); ++j) {
            const Leader& b = leaders[j];
            QVERIFY2(!meet({a.fromX, a.fromY, a.toX, a.toY}, {b.fromX, b.fromY, b.toX, b.toY}),
                     qPrintable(QStringLiteral("%1 and %2")
                                    .arg(QLatin1String(a.row->sdlName.data(),
                                                       qsizetype(a.row->sdlName.size())),
                                         QLatin1String(b.row->sdlName.data(),
                                                       qsizetype(b.row->sdlName.size())))));
        }
    }
}

void TestControllerMapSvg::everyRowInBothPictures_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("french");
    for (std::size_t i = 0; i < Map.size(); ++i)
        for (bool french : {false, true})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(
                QLatin1String(Map[i].sdlName.data(), qsizetype(Map[i].sdlName.size())),
                french ? QStringLiteral("fr") : QStringLiteral("en"))))
                << int(i) << french;
}

void TestControllerMapSvg::everyRowInBothPictures() {
    QFETCH(int, row);
    QFETCH(bool, french);
    const Row& r = Map[std::size_t(row)];
    // One caption, one leader line.
    int leaders = 0;
    for (const Leader& l : svg::Layout())
        leaders += l.row == &r;
    QCOMPARE(leaders, 1);
    const QString picture =
        QString::fromStdString(svg::Picture(french ? Language::French : Language::English));
    const Text& text = french ? r.fr : r.en;
    QVERIFY(!text.control.empty() && !text.actsAs.empty());
    QVERIFY2(picture.contains(QLatin1Char('>') + escaped(text.control) + QLatin1String("</text>")),
             qPrintable(escaped(text.control)));
    QVERIFY2(picture.contains(QLatin1Char('>') + escaped(text.actsAs) + QLatin1String("</text>")),
             qPrintable(escaped(text.actsAs)));
    // Not SDL's identifier as a caption.
    QVERIFY(!picture.contains(QLatin1Char('>') + escaped(r.sdlName) + QLatin1Char('<')));
    // The French picture says what the row does in French.
    if (french && r.fr.actsAs != r.en.actsAs)
        QVERIFY(!picture.contains(escaped(r.en.actsAs)));
}

QTEST_APPLESS_MAIN(TestControllerMapSvg)
#include "tst_controller_map_svg.moc"
