// SPDX-License-Identifier: GPL-3.0-or-later
// Where the functions panel goes, as plain geometry: the screen's available area and the main
// window's frame in, the panel's frame and its columns out. The panel wholly inside the area,
// beside the window where there is room, else at the edge that covers the least of it; one
// column on a screen narrower than two, and as high as the area at most.
#include "PanelPlacement.h"

#include <QTest>

using namespace velloran;

namespace {
// The panel's frames as the program asks for them without a window manager's border: 16
// entries of 236 x 56 (4 apart) in two columns or in one, the margins, a scroll bar, the heading.
const PanelSizes Sizes{{516, 570}, {276, 1050}};
} // namespace

class TestPanelPlacement : public QObject {
    Q_OBJECT
private slots:
    void placed_data();
    void placed();
};

void TestPanelPlacement::placed_data() {
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QRect>("panel");
    QTest::addColumn<int>("columns");
    auto row = [](const char* name, QRect area, QRect window, QRect panel, int columns) {
        QTest::newRow(name) << area << window << panel << columns;
    };
    // Beside the window.
    row("room on the right", {0, 0, 1920, 1080}, {100, 100, 318, 370}, {426, 100, 516, 570}, 2);
    row("room on the right, to the pixel", {0, 0, 850, 768}, {8, 0, 318, 370}, {334, 0, 516, 570},
        2);
    row("one pixel short on the right: the left, to the pixel", {0, 0, 1365, 768},
        {524, 0, 318, 370}, {0, 0, 516, 570}, 2);
    row("room on the left only", {0, 0, 1280, 1024}, {900, 50, 318, 370}, {376, 50, 516, 570}, 2);
    row("the window partly off the screen's right: the left", {0, 0, 1024, 768}, {900, 0, 318, 370},
        {376, 0, 516, 570}, 2);
    row("a second screen to the right of the first", {1920, 0, 1280, 1024}, {1930, 200, 318, 370},
        {2256, 200, 516, 570}, 2);
    row("a second screen, room on its left only", {1920, 0, 1280, 1024}, {2820, 200, 318, 370},
        {2296, 200, 516, 570}, 2);
    row("a screen left of the first (negative x)", {-1280, 0, 1280, 1024}, {-400, 0, 318, 370},
        {-924, 0, 516, 570}, 2);
    // Its top level with the window's, moved into the area.
    row("the window low on the screen: moved up", {0, 0, 1920, 1080}, {100, 800, 318, 370},
        {426, 510, 516, 570}, 2);
    row("under a task bar at the top", {0, 40, 1920, 1040}, {100, 10, 318, 370},
        {426, 40, 516, 570}, 2);
    row("too low: as high as the area (the entries scroll)", {0, 0, 1280, 500}, {0, 0, 318, 370},
        {326, 0, 516, 500}, 2);
    // No room on either side: the edge that covers the least of the window.
    row("the middle of a 1024-pixel screen: the right edge (the left covers as much)",
        {0, 0, 1024, 768}, {353, 99, 318, 370}, {508, 99, 516, 570}, 2);
    row("the left edge covers less", {0, 0, 1024, 768}, {330, 0, 400, 700}, {0, 0, 516, 570}, 2);
    row("the right edge covers less", {0, 0, 1024, 768}, {290, 0, 400, 700}, {508, 0, 516, 570}, 2);
    row("a portrait screen: below the window", {0, 0, 768, 1366}, {224, 483, 320, 400},
        {224, 796, 516, 570}, 2);
    row("a portrait screen, the window low: above it", {0, 0, 768, 1366}, {224, 900, 320, 400},
        {224, 0, 516, 570}, 2);
    // Narrower than two columns: one.
    row("two columns wide to the pixel: below the window", {0, 0, 516, 800}, {0, 0, 318, 370},
        {0, 230, 516, 570}, 2);
    row("one pixel narrower than two columns: one, at the right edge", {0, 0, 515, 800},
        {0, 0, 318, 370}, {239, 0, 276, 800}, 1);
    row("one column beside the window", {0, 0, 500, 1200}, {0, 0, 200, 370}, {208, 0, 276, 1050},
        1);
    row("narrower than one column: as wide as the area", {0, 0, 200, 600}, {0, 0, 318, 370},
        {0, 0, 200, 600}, 1);
}

void TestPanelPlacement::placed() {
    QFETCH(QRect, area);
    QFETCH(QRect, window);
    QFETCH(QRect, panel);
    QFETCH(int, columns);
    const PanelPlace place = PlacePanel(area, window, Sizes);
    QCOMPARE(place.frame, panel);
    QCOMPARE(place.columns, columns);
    // Wholly on the screen, whatever the case.
    QVERIFY(area.contains(place.frame));
}

QTEST_APPLESS_MAIN(TestPanelPlacement)
#include "tst_panelplacement.moc"
