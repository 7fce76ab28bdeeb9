// SPDX-License-Identifier: GPL-3.0-or-later
// The functions' icons: the reader of SVG path data on known shapes and on malformed text; every
// icon the kinds' table names, shipped and drawn, and only those shipped; the pixmaps' sizes and
// colour; none read while the window starts and drives a locomotive.
#include "FormFixture.h"
#include "FunctionIcons.h"
#include "FunctionKinds.h"
#include "SvgPath.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPolygonF>
#include <QSet>
#include <QTest>

#include <cmath>

using namespace velloran;
using namespace velloran::test;

namespace {

// Compares the four edges one by one, with an absolute tolerance in path units. A default QRectF
// has all its edges at 0, so it equals QRectF(0, 0, 0, 0): the bounds alone can't tell an empty
// path from a lone moveto to the origin. A NaN edge fails every comparison.
bool Near(const QRectF& a, const QRectF& b) {
    constexpr double tolerance = 0.01; // an arc's Béziers are within 3e-4 of its radius
    return std::abs(a.left() - b.left()) < tolerance && std::abs(a.top() - b.top()) < tolerance &&
           std::abs(a.right() - b.right()) < tolerance &&
           std::abs(a.bottom() - b.bottom()) < tolerance;
}

// Writes opposite corners, while the rows below give x, y, width and height: QRectF(2, 2, 8, 8) is
// shown as "(2, 2) to (10, 10)".
QString Text(const QRectF& r) {
    return QStringLiteral("(%1, %2) to (%3, %4)")
        .arg(r.left())
        .arg(r.top())
        .arg(r.right())
        .arg(r.bottom());
}

// Makes path data of an exact number of segments for the rows at kSegmentLimit: "M0 0" is one
// segment and each "h0" one more, so limit - 1 repeats just fit and limit repeats are one too
// many.
QByteArray Repeated(const QByteArray& start, const QByteArray& part, int times) {
    QByteArray text = start;
    for (int i = 0; i < times; ++i)
        text += part;
    return text;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot's _data partner
// first to fill its rows. That order matters here, since FunctionIconsRead() counts for the whole
// process: the first slot needs it still at 0, and the later ones draw icons and raise it.
class TestFunctionIcons : public QObject {
    Q_OBJECT

private slots:
    // First: nothing else of this program has asked for an icon yet.
    void noneReadByTheWindow();
    void readsPathData_data();
    void readsPathData();
    void pathDataOfAnIcon();
    void everyIconOfTheTable();
    void onlyTheIconsUsed();
    void knownShape();
    void sizes_data();
    void sizes();
};

// Builds a window, lets it find the unit and selects DCC 3, then expects the count of icons read
// to be 0 still. everyIconOfTheTable later checks that the same count does rise, so a counter that
// never moved would not pass unnoticed.
void TestFunctionIcons::noneReadByTheWindow() {
    FormFixture f;
    QVERIFY(f.discover());
    QVERIFY(f.selectLoco(Dcc, 3));
    QCOMPARE(FunctionIconsRead(), 0);
}

// Each row gives the text, whether it reads to its end, the bounds of the resulting path, and
// points that must lie inside or outside the filled shape. An empty polygon means that no point is
// checked. In a malformed row the bounds show how much of the path was kept.
void TestFunctionIcons::readsPathData_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QRectF>("bounds");
    QTest::addColumn<QPolygonF>("inside");
    QTest::addColumn<QPolygonF>("outside");
    const QRectF none;
    // Whole paths.
    QTest::newRow("empty") << QByteArray() << true << none << QPolygonF() << QPolygonF();
    QTest::newRow("blanks only") << QByteArray(" \t\r\n") << true << none << QPolygonF()
                                 << QPolygonF();
    QTest::newRow("square") << QByteArray("M0 0H10V10H0Z") << true << QRectF(0, 0, 10, 10)
                            << QPolygonF{{5, 5}} << QPolygonF{{11, 5}, {5, -1}};
    QTest::newRow("relative square") << QByteArray("m2 2h8v8h-8z") << true << QRectF(2, 2, 8, 8)
                                     << QPolygonF{{3, 3}} << QPolygonF{{1, 1}};
    QTest::newRow("moveto's pairs are lines")
        << QByteArray("M0 0 10 0 10 10 0 10z") << true << QRectF(0, 0, 10, 10) << QPolygonF{{5, 5}}
        << QPolygonF{{11, 11}};
    QTest::newRow("relative moveto's pairs are relative lines")
        << QByteArray("m1 1 10 0 0 10-10 0z") << true << QRectF(1, 1, 10, 10) << QPolygonF{{6, 6}}
        << QPolygonF{{0.5, 0.5}};
    // A second sign or a second dot starts a new number: 1.5, -2.3e-1, .7 and 1, thus lines to
    // (1.5, -0.23) and (0.7, 1). Hence a top of -0.23 and a height of 1 + 0.23.
    QTest::newRow("numbers without separators")
        << QByteArray("M0 0L1.5-2.3e-1.7 1") << true << QRectF(0, -0.23, 1.5, 1.23) << QPolygonF()
        << QPolygonF();
    QTest::newRow("exponents, signs, commas")
        << QByteArray("M0,0L1e1,0 10,1E+1 -0 , +10 0.0e0,0z") << true << QRectF(0, 0, 10, 10)
        << QPolygonF{{5, 5}} << QPolygonF{{-1, 5}};
    // The first subpath ends at (1, 0), so m10 10 moves to (11, 10) and h1 ends at x 12.
    QTest::newRow("a second subpath, relative to the first's end")
        << QByteArray("M0 0h1m10 10h1") << true << QRectF(0, 0, 12, 10) << QPolygonF()
        << QPolygonF();
    QTest::newRow("after a close, from the subpath's start")
        << QByteArray("M0 0H10V10ZL0-10") << true << QRectF(0, -10, 10, 20) << QPolygonF()
        << QPolygonF();
    // The close puts the current point back at (5, 5), so l-5 0 reaches x 0. Counted from the last
    // corner, (10, 10), it would stop at x 5 and the left edge would be wrong.
    QTest::newRow("relative after a close") << QByteArray("m5 5h5v5zl-5 0") << true
                                            << QRectF(0, 5, 10, 5) << QPolygonF() << QPolygonF();
    // The curve's height is 30t(1 - t), 7.5 at t = 1/2. The control points lie at y 10, so the
    // expected bounds are those of the curve itself.
    QTest::newRow("cubic") << QByteArray("M0 0C0 10 10 10 10 0") << true << QRectF(0, 0, 10, 7.5)
                           << QPolygonF{{5, 5}} << QPolygonF{{5, 8}};
    // S mirrors the last control point (10, 10) about (10, 0), which gives (10, -10). The second
    // curve is then the first one upside down, from 0 to -7.5, and the whole is 15 high.
    QTest::newRow("smooth cubic reflects the control point")
        << QByteArray("M0 0C0 10 10 10 10 0S20-10 20 0") << true << QRectF(0, -7.5, 20, 15)
        << QPolygonF() << QPolygonF();
    // With no cubic before it there is nothing to mirror, and the first control point is (10, 0)
    // itself. The height is 30t²(1 - t), greatest at t = 2/3: 30 × 4/9 × 1/3 = 40/9.
    QTest::newRow("smooth cubic after a line starts at the point")
        << QByteArray("M0 0L10 0S20 10 20 0") << true << QRectF(0, 0, 20, 40.0 / 9) << QPolygonF()
        << QPolygonF();
    QTest::newRow("relative cubic") << QByteArray("m10 10c0 10 10 10 10 0") << true
                                    << QRectF(10, 10, 10, 7.5) << QPolygonF() << QPolygonF();
    // The control point (5, 10) lifts the first curve to y 5. T mirrors it about (10, 0) to (15,
    // -10), so the second curve goes down to -5.
    QTest::newRow("quadratic, smooth quadratic")
        << QByteArray("M0 0Q5 10 10 0T20 0") << true << QRectF(0, -5, 20, 10)
        << QPolygonF{{5, 2}, {15, -2}} << QPolygonF{{5, -2}, {15, 2}};
    QTest::newRow("smooth quadratic alone is a line")
        << QByteArray("M0 0T10 0") << true << QRectF(0, 0, 10, 0) << QPolygonF() << QPolygonF();
    // The y axis points down, so "above" means negative y. The two points near the left end tell a
    // circle from a box: from the centre (5, 0), (1.5, -3) is 4.6 away and (1, -4) is 5.7, against
    // a radius of 5.
    QTest::newRow("half circle, sweep 1 (above)")
        << QByteArray("M0 0A5 5 0 0 1 10 0Z") << true << QRectF(0, -5, 10, 5)
        << QPolygonF{{5, -4.5}, {1.5, -3}} << QPolygonF{{5, 0.5}, {1, -4}};
    QTest::newRow("half circle, sweep 0 (below)")
        << QByteArray("M0 0A5 5 0 0 0 10 0Z") << true << QRectF(0, 0, 10, 5) << QPolygonF{{5, 4.5}}
        << QPolygonF{{5, -0.5}};
    QTest::newRow("circle of two large arcs")
        << QByteArray("M2 12A10 10 0 1 1 22 12A10 10 0 1 1 2 12Z") << true << QRectF(2, 2, 20, 20)
        << QPolygonF{{12, 12}, {12, 2.5}, {21.5, 12}} << QPolygonF{{3, 3}, {21, 21}};
    // Two circles of radius 10 pass through both ends, centred on (10, 10) and (20, 0). Large arc
    // 1 with sweep 0 picks the first and goes round by the left and the bottom, so only the upper
    // right quarter, with (15, 5), is left out.
    QTest::newRow("three quarters, large arc")
        << QByteArray("M10 0A10 10 0 1 0 20 10L10 10Z") << true << QRectF(0, 0, 20, 20)
        << QPolygonF{{5, 10}, {10, 15}} << QPolygonF{{15, 5}};
    // The ends are 10 apart, which radius 1 can't span. Both radii grow to 5, the smallest that
    // fits, and the arc becomes a half circle.
    QTest::newRow("radii too small are scaled up")
        << QByteArray("M0 0A1 1 0 0 1 10 0") << true << QRectF(0, -5, 10, 5) << QPolygonF()
        << QPolygonF();
    // Turned by 90 degrees, the radius of 10 runs along y. The 20 between the ends is then the
    // full long axis, and the arc bulges by the short radius, to x 5.
    QTest::newRow("rotated ellipse")
        << QByteArray("M0 0A10 5 90 0 1 0 20Z") << true << QRectF(0, 0, 5, 20)
        << QPolygonF{{4.5, 10}} << QPolygonF{{-0.5, 10}};
    QTest::newRow("negative radii taken as positive")
        << QByteArray("M0 0A-5-5 0 0 1 10 0") << true << QRectF(0, -5, 10, 5) << QPolygonF()
        << QPolygonF();
    // A flag is a single character, so "0110 0" is flag 0, flag 1, then the point 10, 0. Read as
    // an ordinary number, "0110" would swallow both flags and the x.
    QTest::newRow("flags and numbers run together")
        << QByteArray("M0 0a5 5 0 0110 0") << true << QRectF(0, -5, 10, 5) << QPolygonF()
        << QPolygonF();
    QTest::newRow("zero radius: a line") << QByteArray("M0 0A0 5 0 0 1 10 10") << true
                                         << QRectF(0, 0, 10, 10) << QPolygonF() << QPolygonF();
    QTest::newRow("an arc to its own start is nothing")
        << QByteArray("M1 1A5 5 0 0 1 1 1") << true << QRectF(1, 1, 0, 0) << QPolygonF()
        << QPolygonF();
    // Both squares turn the same way, so the middle is wound twice and stays filled. The next row
    // reverses the inner one, whose turn cancels the outer's to 0 and leaves a hole.
    QTest::newRow("non-zero rule: same turn fills the inner square")
        << QByteArray("M0 0H10V10H0ZM2 2H8V8H2Z") << true << QRectF(0, 0, 10, 10)
        << QPolygonF{{5, 5}, {1, 1}} << QPolygonF();
    QTest::newRow("non-zero rule: the other turn is a hole")
        << QByteArray("M0 0H10V10H0ZM2 2V8H8V2Z") << true << QRectF(0, 0, 10, 10)
        << QPolygonF{{1, 1}} << QPolygonF{{5, 5}};
    QTest::newRow("as long as the limit") << Repeated("M0 0", "h0", svg::kSegmentLimit - 1) << true
                                          << QRectF(0, 0, 0, 0) << QPolygonF() << QPolygonF();
    // Malformed: the path read before the error.
    QTest::newRow("no moveto first")
        << QByteArray("L10 10") << false << none << QPolygonF() << QPolygonF();
    QTest::newRow("not path data")
        << QByteArray("<svg/>") << false << none << QPolygonF() << QPolygonF();
    // The first pair is complete and its line is kept; the lone 10 after it adds nothing to the
    // path.
    QTest::newRow("a pair cut short")
        << QByteArray("M0 0L10 0 10") << false << QRectF(0, 0, 10, 0) << QPolygonF() << QPolygonF();
    QTest::newRow("an unknown command")
        << QByteArray("M0 0H10X5") << false << QRectF(0, 0, 10, 0) << QPolygonF() << QPolygonF();
    QTest::newRow("a trailing comma")
        << QByteArray("M0 0L10 0,") << false << QRectF(0, 0, 10, 0) << QPolygonF() << QPolygonF();
    QTest::newRow("two commas") << QByteArray("M0 0L10,,0") << false << QRectF(0, 0, 0, 0)
                                << QPolygonF() << QPolygonF();
    QTest::newRow("a comma after the letter")
        << QByteArray("M,0 0") << false << none << QPolygonF() << QPolygonF();
    QTest::newRow("a flag not 0 or 1") << QByteArray("M0 0A5 5 0 2 1 10 0") << false
                                       << QRectF(0, 0, 0, 0) << QPolygonF() << QPolygonF();
    // 1e999 is well formed but overflows a double to infinity, so a number's value has to be
    // checked as well as its spelling.
    QTest::newRow("an infinite number")
        << QByteArray("M0 0L1e999 0") << false << QRectF(0, 0, 0, 0) << QPolygonF() << QPolygonF();
    QTest::newRow("nan") << QByteArray("M0 0Lnan 0") << false << QRectF(0, 0, 0, 0) << QPolygonF()
                         << QPolygonF();
    QTest::newRow("an exponent without digits")
        << QByteArray("M0 0L1e 0") << false << QRectF(0, 0, 0, 0) << QPolygonF() << QPolygonF();
    QTest::newRow("a lone sign") << QByteArray("M0 0L- 5") << false << QRectF(0, 0, 0, 0)
                                 << QPolygonF() << QPolygonF();
    QTest::newRow("a lone dot") << QByteArray("M. 5") << false << none << QPolygonF()
                                << QPolygonF();
    QTest::newRow("a point beyond the limit")
        << QByteArray("M0 0L2e6 0") << false << QRectF(0, 0, 0, 0) << QPolygonF() << QPolygonF();
    // The limit holds for the point reached, not just for the number written: each step of 900000
    // is accepted by itself, but the second would end at 1800000. The first line stays in the
    // path.
    QTest::newRow("relative steps beyond the limit")
        << QByteArray("M0 0l900000 0 900000 0") << false << QRectF(0, 0, 900000, 0) << QPolygonF()
        << QPolygonF();
    // The end point is ordinary, so the radii need a check of their own; squaring 1e300 would
    // already overflow a double.
    QTest::newRow("an arc's radius beyond the limit")
        << QByteArray("M0 0A1e300 1e300 0 0 1 10 0") << false << QRectF(0, 0, 0, 0) << QPolygonF()
        << QPolygonF();
    QTest::newRow("numbers after a close")
        << QByteArray("M0 0H10V10Z5 5") << false << QRectF(0, 0, 10, 10) << QPolygonF{{5, 5}}
        << QPolygonF();
    // The length is given because the constructor would otherwise stop at the nul: 8 characters,
    // the nul and 4 more make 13. The L9 9 behind it must not be drawn.
    QTest::newRow("a nul byte") << QByteArray("M0 0L5 5\0L9 9", 13) << false << QRectF(0, 0, 5, 5)
                                << QPolygonF() << QPolygonF();
    QTest::newRow("beyond 8-bit ASCII") << QByteArray("M0 0L5 5\xc3\xa9") << false
                                        << QRectF(0, 0, 5, 5) << QPolygonF() << QPolygonF();
    QTest::newRow("more segments than the limit")
        << Repeated("M0 0", "h0", svg::kSegmentLimit) << false << QRectF(0, 0, 0, 0) << QPolygonF()
        << QPolygonF();
}

// Reads one row's text and checks the result the same way for whole and malformed data, so a path
// cut short by an error must still be usable up to that point.
void TestFunctionIcons::readsPathData() {
    QFETCH(QByteArray, data);
    QFETCH(bool, complete);
    QFETCH(QRectF, bounds);
    QFETCH(QPolygonF, inside);
    QFETCH(QPolygonF, outside);
    const svg::PathData read = svg::ReadPathData(data);
    QCOMPARE(read.complete, complete);
    // A QPainterPath starts with the odd-even rule, so the reader has to set this one itself, for
    // empty and broken paths too. The contains() checks below depend on it.
    QCOMPARE(read.path.fillRule(), Qt::WindingFill);
    const QRectF got = read.path.boundingRect();
    QVERIFY2(Near(got, bounds), qPrintable(Text(got)));
    for (const QPointF& p : inside)
        QVERIFY2(read.path.contains(p),
                 qPrintable(QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y())));
    for (const QPointF& p : outside)
        QVERIFY2(!read.path.contains(p),
                 qPrintable(QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y())));
}

// Checks how the path data is found in an icon's text: the d attribute counts wherever it stands
// in the path element, but not the end of "id", a value that reads "d=", another element's d, or a
// value whose closing quote is missing.
void TestFunctionIcons::pathDataOfAnIcon() {
    const QByteArrayView icon("<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"mdi-x\" "
                              "viewBox=\"0 0 24 24\"><path d=\"M0 0H1Z\" /></svg>");
    QCOMPARE(svg::PathDataOf(icon), QByteArrayView("M0 0H1Z"));
    QCOMPARE(svg::PathDataOf("<svg><path id=\"a\" d=\"M1 1\"/></svg>"), QByteArrayView("M1 1"));
    QVERIFY(svg::PathDataOf("<svg><path id=\"d=\" /></svg>").isEmpty());
    QVERIFY(svg::PathDataOf("<svg><rect d=\"M0 0\"/></svg>").isEmpty());
    QVERIFY(svg::PathDataOf("<svg><path d=\"M0 0").isEmpty());
}

// Each icon the table names is shipped, reads whole within the icon set's 24 x 24 box and draws
// in the colour asked for, partly covering its square.
void TestFunctionIcons::everyIconOfTheTable() {
    const QColor colour(0x20, 0x60, 0xa0);
    for (const FunctionKindInfo& info : FunctionKinds()) {
        // A kind without an icon has a null pointer here, which must not reach QLatin1String or
        // the failure messages below.
        if (!info.icon)
            continue;
        const QPixmap pixmap = FunctionIconPixmap(info.kind, 24, colour);
        QVERIFY2(!pixmap.isNull(), info.icon);
        QFile file(QStringLiteral(":/velloran/icons/%1.svg").arg(QLatin1String(info.icon)));
        QVERIFY2(file.open(QIODevice::ReadOnly), info.icon);
        // The bytes from readAll() are a temporary that lives until the end of this statement.
        // Extracting and reading stay in one expression, since a view of those bytes kept for a
        // later statement would dangle.
        const svg::PathData read = svg::ReadPathData(svg::PathDataOf(file.readAll()));
        QVERIFY2(read.complete, info.icon);
        // This also catches an icon with no path data, which reads as complete: QRectF::contains()
        // is false for a rectangle without width or height. Shapes that touch the box's edge pass.
        QVERIFY2(QRectF(0, 0, 24, 24).contains(read.path.boundingRect()), info.icon);

        // Format_ARGB32 keeps the colour apart from the alpha. Only fully opaque pixels are
        // compared with the colour, as those on a smoothed edge may be off by rounding.
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(24, 24));
        int opaque = 0;
        int clear = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (qAlpha(p) == 255) {
                    ++opaque;
                    QCOMPARE(QColor(p), colour);
                } else if (qAlpha(p) == 0) {
                    ++clear;
                }
            }
        }
        // Some pixels of both sorts are needed: a blank pixmap has no opaque one and a filled
        // square no clear one.
        QVERIFY2(opaque > 0 && clear > 0, info.icon);
    }
    QVERIFY(FunctionIconsRead() > 0);
}

// Compares two sets, so it fails both for an icon that is named but not shipped and for one
// shipped but not named. An icon shared by several kinds counts once.
void TestFunctionIcons::onlyTheIconsUsed() {
    // Called only for its side effect, the pixmap being dropped. It keeps this test independent of
    // the ones before it, for instance when it is run alone.
    FunctionIconPixmap(13, 24, Qt::black); // the resources registered
    QSet<QString> named;
    for (const FunctionKindInfo& info : FunctionKinds()) {
        if (info.icon)
            named.insert(QString::fromLatin1(info.icon) + QStringLiteral(".svg"));
    }
    const QStringList shipped = QDir(QStringLiteral(":/velloran/icons")).entryList(QDir::Files);
    QCOMPARE(QSet<QString>(shipped.begin(), shipped.end()), named);
}

// The arrow up (kind 94): its stem from x 11 to 13, y 8 to 20, its head's tip at the top.
void TestFunctionIcons::knownShape() {
    // At 24 pixels one path unit is one pixel, so pixel (11, 15) covers x 11 to 12 and y 15 to 16.
    // The stem thus fills columns 11 and 12 completely, which is why full opacity can be expected
    // there.
    const QImage image =
        FunctionIconPixmap(94, 24, Qt::black).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(24, 24));
    for (const QPoint& p : {QPoint(11, 15), QPoint(12, 15), QPoint(11, 18), QPoint(12, 6)})
        QCOMPARE(qAlpha(image.pixel(p)), 255);
    // Points on both sides of the stem, below its foot at y 20, above the tip and towards two
    // corners. An arrow drawn upside down or off its place would cover some of them or miss some
    // above.
    for (const QPoint& p : {QPoint(9, 18), QPoint(14, 18), QPoint(3, 3), QPoint(12, 21),
                            QPoint(20, 20), QPoint(12, 2)})
        QCOMPARE(qAlpha(image.pixel(p)), 0);
}

// The pixmap's side in device pixels is the size asked for times the ratio: 20 at 1.5 gives 30.
// The rows with an empty size are requests that must be refused with a null pixmap.
void TestFunctionIcons::sizes_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QSize>("device"); // empty: a null pixmap
    QTest::newRow("horn, 24") << 10 << 24 << 1.0 << QSize(24, 24);
    QTest::newRow("horn, 16 at ratio 2") << 10 << 16 << 2.0 << QSize(32, 32);
    QTest::newRow("horn, 20 at ratio 1.5") << 10 << 20 << 1.5 << QSize(30, 30);
    QTest::newRow("bell, 1") << 13 << 1 << 1.0 << QSize(1, 1);
    QTest::newRow("no kind") << 0 << 24 << 1.0 << QSize();
    QTest::newRow("a numbered key") << 50 << 24 << 1.0 << QSize();
    QTest::newRow("pump: no fitting symbol") << 19 << 24 << 1.0 << QSize();
    QTest::newRow("unknown 127") << 127 << 24 << 1.0 << QSize();
    // 138 is the horn's 10 plus 128. The function takes the bare kind and does not strip the 128,
    // so a caller holding such a value has to do it first.
    QTest::newRow("a momentary horn's typ") << 138 << 24 << 1.0 << QSize();
    QTest::newRow("negative kind") << -10 << 24 << 1.0 << QSize();
    QTest::newRow("no pixels") << 10 << 0 << 1.0 << QSize();
    QTest::newRow("negative pixels") << 10 << -24 << 1.0 << QSize();
    QTest::newRow("ratio 0") << 10 << 24 << 0.0 << QSize();
    QTest::newRow("negative ratio") << 10 << 24 << -1.0 << QSize();
    // Every ordered comparison with NaN is false, so a test such as "ratio <= 0" alone would let
    // it through.
    QTest::newRow("ratio nan") << 10 << 24 << qQNaN() << QSize();
    QTest::newRow("the largest") << 10 << 512 << 2.0 << QSize(1024, 1024);
    QTest::newRow("too large") << 10 << 1025 << 1.0 << QSize();
    // The size limit applies to the product, not to the pixels alone. 1000 × 1e300 doesn't fit an
    // int, and converting it would be undefined, so it has to be refused while still a
    // floating-point number.
    QTest::newRow("too large by its ratio") << 10 << 1000 << 1e300 << QSize();
}

void TestFunctionIcons::sizes() {
    QFETCH(int, kind);
    QFETCH(int, pixels);
    QFETCH(qreal, ratio);
    QFETCH(QSize, device);
    const QPixmap pixmap = FunctionIconPixmap(kind, pixels, Qt::black, ratio);
    QCOMPARE(pixmap.isNull(), device.isEmpty());
    // A null pixmap's size is 0 x 0 while the row's QSize() is -1 x -1, so the comparison below
    // would fail for a correctly refused request.
    if (device.isEmpty())
        return;
    // QPixmap::size() is in device pixels, whatever the ratio. The ratio is checked separately, as
    // a pixmap of the right size without it would be shown too large.
    QCOMPARE(pixmap.size(), device);
    QCOMPARE(pixmap.devicePixelRatio(), ratio);
}

// QTEST_MAIN creates a QApplication, which the window of the first test and the pixmaps need; the
// guiless variant would not do.
QTEST_MAIN(TestFunctionIcons)
#include "tst_functionicons.moc"
