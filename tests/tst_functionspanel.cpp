// SPDX-License-Identifier: GPL-3.0-or-later
// The functions panel "Fonctions" (F3): a view of the window's functions that follows reports,
// selections and a change of unit, and whose entries act as the function boxes do, against the
// simulated unit over loopback UDP.
#include "FormFixture.h"
#include "FunctionIcons.h"
#include "FunctionsPanel.h"
#include "ListText.h"
#include "LocomotiveSession.h"
#include "Wine.h"

#include <QApplication>
#include <QTest>
#include <QWindow>

using namespace velloran;
using namespace velloran::test;

namespace {
constexpr std::uint16_t Steam = 0x400A; // mfx 10
// mfx 10 as a newer unit lists it: F0..F3 under .funktionen, F16 unused, F17 momentary (139:
// the guard's whistle with bit 7), F20 a toggle, F9 timed, under .funktionen and .funktionen_2.
constexpr char PanelListText[] = R"([lokomotive]
version
 .minor=3
lokomotive
 .name=Vapeur mfx
 .uid=0x400a
 .adresse=0xa
 .typ=mfx
 .sid=0xa
 .funktionen
 ..nr=0
 ..typ=1
 ..wert=1
 .funktionen
 ..nr=1
 ..typ=23
 .funktionen
 ..nr=3
 ..typ=7
 .funktionen
 ..nr=9
 ..typ=43
 ..dauer=2
 .funktionen_2
 ..nr=16
 .funktionen_2
 ..nr=17
 ..typ=139
 .funktionen_2
 ..nr=20
 ..typ=10
lokomotive
 .name=Diesel DCC
 .uid=0xc003
 .adresse=0x3
 .typ=dcc
 .funktionen
 ..nr=2
 ..typ=10
)";

bool selectListed(FormFixture& f, Protocol protocol, int address) {
    if (!f.discover())
        return false;
    f.form.Session().SetLocomotives(ListOf(PanelListText));
    return f.selectLoco(protocol, address) && f.form.ListedLocomotive();
}

FunctionsPanel* openPanel(FormFixture& f) {
    f.key(Qt::Key_F3);
    if (!f.settle())
        return nullptr;
    FunctionsPanel* panel = f.form.Panel();
    if (!panel || !QTest::qWaitForWindowExposed(panel) ||
        !QTest::qWaitFor([&f] { return f.form.isActiveWindow(); }, TimeoutMs))
        return nullptr;
    return panel;
}

// The functions the panel shows, in its order (top to bottom, left to right).
QList<int> shown(const FunctionsPanel& panel) {
    QList<int> out;
    std::vector<std::pair<QPoint, int>> at;
    for (int n = 0; n < 32; ++n)
        if (panel.Entry(n)->isVisibleTo(&panel))
            at.push_back({panel.Entry(n)->pos(), n});
    std::sort(at.begin(), at.end(), [](const auto& a, const auto& b) {
        return a.first.y() != b.first.y() ? a.first.y() < b.first.y() : a.first.x() < b.first.x();
    });
    for (const auto& [pos, n] : at)
        out << n;
    return out;
}

QPoint inPanel(FunctionsPanel& panel, int function) {
    FunctionEntry* entry = panel.Entry(function);
    return entry->mapTo(&panel, entry->rect().center());
}

void pressEntry(FunctionsPanel& panel, int function) {
    QTest::mousePress(panel.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      inPanel(panel, function));
}

void releaseEntry(FunctionsPanel& panel, int function) {
    QTest::mouseRelease(panel.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                        inPanel(panel, function));
}

void pressBox(FormFixture& f, int function) {
    TCheckBox* box = f.form.cbFxx[std::size_t(function)];
    QTest::mousePress(f.form.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      box->mapTo(&f.form, clickPoint(box)));
}

void releaseBox(FormFixture& f, int function) {
    TCheckBox* box = f.form.cbFxx[std::size_t(function)];
    QTest::mouseRelease(f.form.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                        box->mapTo(&f.form, clickPoint(box)));
}
} // namespace

class TestFunctionsPanel : public QObject {
    Q_OBJECT
private slots:
    void opensAndClosesByItsKey();
    void showsTheListedFunctions();
    void followsReportsSelectionsAndTheUnit();
    void entryActsAsItsBox_data();
    void entryActsAsItsBox();
    void withoutTheList();
    void pressActionOfAMomentary();
};

void TestFunctionsPanel::opensAndClosesByItsKey() {
    // F3 opens it beside the window, whose keyboard and activation stay where they were; F3 or
    // Escape on the panel closes it.
    FormFixture f;
    QVERIFY(selectListed(f, Mfx, 10));
    QWidget* focus = QApplication::focusWidget();
    // The icons are read once the panel shows them, not before (the first panel here).
    QCOMPARE(FunctionIconsRead(), 0);
    FunctionsPanel* panel = openPanel(f);
    QVERIFY(panel);
    QVERIFY(FunctionIconsRead() > 0);
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->windowTitle(), QStringLiteral("Fonctions"));
    QVERIFY(!panel->geometry().intersects(f.form.geometry()));
    QVERIFY(f.form.isActiveWindow());
    QCOMPARE(QApplication::focusWidget(), focus);
    QVERIFY(f.settle());
    f.key(Qt::Key_F3);
    QTRY_VERIFY(!panel->isVisible());
    QVERIFY(f.settle());
    QVERIFY(openPanel(f));
    QTest::keyClick(panel, Qt::Key_Escape);
    QTRY_VERIFY(!panel->isVisible());
    // Its window's close button too; under Wine its native window goes once the event is over
    // (without a window manager Wine can keep a hidden one on the screen), and comes back at
    // the next opening.
    QVERIFY(openPanel(f));
    QVERIFY(panel->close());
    QVERIFY(!panel->isVisible());
    if (test::RunningUnderWine())
        QTRY_VERIFY(!panel->testAttribute(Qt::WA_WState_Created));
    QVERIFY(openPanel(f));
    QVERIFY(panel->windowHandle() && panel->windowHandle()->isVisible());
    f.key(Qt::Key_F3);
    QTRY_VERIFY(!panel->isVisible());
    QCOMPARE(f.takeReceived(), QStringList());
}

void TestFunctionsPanel::showsTheListedFunctions() {
    FormFixture f;
    QVERIFY(selectListed(f, Mfx, 10));
    FunctionsPanel* panel = openPanel(f);
    QVERIFY(panel);
    // Number order; the unused slot F16 is no function.
    QCOMPARE(shown(*panel), (QList<int>{0, 1, 3, 9, 17, 20}));
    QCOMPARE(panel->Heading(), QStringLiteral("Vapeur mfx"));
    QCOMPARE(panel->Hint(), QString());
    QCOMPARE(panel->Entry(17)->accessibleName(),
             QStringLiteral("F17, Sifflet du chef de train, momentanée, éteinte"));
    QCOMPARE(panel->Entry(9)->accessibleName(),
             QStringLiteral("F9, Attelage, temporisée, 2 s, éteinte"));
    for (int n : {0, 1, 3, 9, 17, 20})
        QVERIFY(panel->Entry(n)->isEnabled());
    QVERIFY(panel->Entry(0)->height() >= 48); // a finger's press
}

void TestFunctionsPanel::followsReportsSelectionsAndTheUnit() {
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(selectListed(f, Mfx, 10));
    FunctionsPanel* panel = openPanel(f);
    QVERIFY(panel);

    // A report: another controller switches F20 on.
    f.sim.driveFunction(Steam, 20, true);
    QTRY_VERIFY(panel->Entry(20)->On());
    QCOMPARE(panel->Entry(20)->accessibleName(), QStringLiteral("F20, Klaxon, allumée"));
    QVERIFY(f.settle());

    // A selection: the DCC locomotive of the list.
    QVERIFY(f.selectLoco(Dcc, 3));
    QCOMPARE(panel->Heading(), QStringLiteral("Diesel DCC"));
    QCOMPARE(shown(*panel), QList<int>{2});
    QVERIFY(!panel->Entry(2)->On());

    // Back to mfx 10; then another unit: its list goes, so do the names and F17 and F20.
    QVERIFY(f.selectLoco(Mfx, 10));
    QTRY_VERIFY(panel->Entry(20)->On());
    w.Session().SetHost(QStringLiteral("127.0.0.2"));
    QList<int> range;
    for (int n = 0; n <= 15; ++n)
        range << n;
    QCOMPARE(shown(*panel), range);
    QCOMPARE(panel->Heading(), QStringLiteral("Fonctions par leur numéro"));
    QVERIFY(panel->Hint().contains(QStringLiteral("F2")));
    QCOMPARE(panel->Entry(3)->accessibleName(), QStringLiteral("F3, éteinte"));
    QCOMPARE(f.takeReceived(), QStringList());

    // Deselected: nothing to switch.
    Guard([&] { FocusControl(w.edAddr); });
    QVERIFY(!w.AddrValid());
    QCOMPARE(shown(*panel), QList<int>{});
    QCOMPARE(panel->Heading(), QStringLiteral("Aucune locomotive choisie"));
}

void TestFunctionsPanel::entryActsAsItsBox_data() {
    QTest::addColumn<int>("function");
    QTest::addColumn<QStringList>("atPress");
    QTest::addColumn<QStringList>("atRelease");
    QTest::newRow("toggle F20 (beyond the range)")
        << 20 << QStringList() << QStringList{functionSet(Steam, 20, true)};
    QTest::newRow("toggle F1") << 1 << QStringList() << QStringList{functionSet(Steam, 1, true)};
    QTest::newRow("momentary F17") << 17 << QStringList{functionSet(Steam, 17, true)}
                                   << QStringList{functionSet(Steam, 17, false)};
    QTest::newRow("timed F9") << 9 << QStringList{functionSet(Steam, 9, true)} << QStringList();
}

void TestFunctionsPanel::entryActsAsItsBox() {
    // The same frames at the same moments from the box and from its entry.
    QFETCH(int, function);
    QFETCH(QStringList, atPress);
    QFETCH(QStringList, atRelease);
    for (const bool byPanel : {false, true}) {
        FormFixture f;
        QVERIFY(selectListed(f, Mfx, 10));
        FunctionsPanel* panel = openPanel(f);
        QVERIFY(panel);
        if (byPanel)
            pressEntry(*panel, function);
        else
            pressBox(f, function);
        QCOMPARE(f.takeReceived(), atPress);
        QVERIFY(f.form.isActiveWindow());
        if (byPanel)
            releaseEntry(*panel, function);
        else
            releaseBox(f, function);
        QCOMPARE(f.takeReceived(), atRelease);
        const bool on = !atRelease.isEmpty() ? atRelease.last().endsWith(QLatin1String("01 00 00"))
                                             : !atPress.isEmpty();
        QCOMPARE(f.form.cbFxx[std::size_t(function)]->isChecked(), on);
        QCOMPARE(panel->Entry(function)->On(), on);
    }
}

void TestFunctionsPanel::withoutTheList() {
    // The enabled functions by number, and a word on F2.
    FormFixture f;
    QVERIFY(f.selectLoco(Mm2, 25));
    FunctionsPanel* panel = openPanel(f);
    QVERIFY(panel);
    QCOMPARE(shown(*panel), (QList<int>{0, 1, 2, 3, 4}));
    QVERIFY(panel->Hint().startsWith(QStringLiteral("F2 lit la liste")));
    pressEntry(*panel, 4);
    releaseEntry(*panel, 4);
    QCOMPARE(f.takeReceived(), QStringList{functionSet(0x0019, 4, true)});
    QTRY_VERIFY(panel->Entry(4)->On());
}

void TestFunctionsPanel::pressActionOfAMomentary() {
    // An entry's action without a pointer of its own (as a screen reader presses it): a
    // momentary function goes on and is let go at once, nothing stays held.
    FormFixture f;
    QVERIFY(selectListed(f, Mfx, 10));
    FunctionsPanel* panel = openPanel(f);
    QVERIFY(panel);
    panel->Entry(17)->click();
    QCOMPARE(f.takeReceived(),
             (QStringList{functionSet(Steam, 17, true), functionSet(Steam, 17, false)}));
    QVERIFY(!f.form.FunctionHeld(17));
    QVERIFY(!panel->Entry(17)->On());
}

QTEST_MAIN(TestFunctionsPanel)
#include "tst_functionspanel.moc"
