// SPDX-License-Identifier: GPL-3.0-or-later
// The functions panel "Fonctions" (F3): a view of the window's functions that follows reports,
// selections and a change of unit, and whose entries act as the function boxes do; Escape there
// is the window's emergency stop; it goes wholly on the window's screen and follows the window
// to another one. Against the simulated unit over loopback UDP, on three offscreen screens.
#include "FormFixture.h"
#include "FunctionIcons.h"
#include "FunctionsPanel.h"
#include "ListText.h"
#include "LocomotiveSession.h"
#include "Wine.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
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

// The offscreen screens of this test (main() gives them to the platform): the journeys' screen,
// a wide one to its right, and a narrow one below the first.
constexpr char ScreensConfig[] = R"({"windowFrameMargins": true, "screens": [
    {"name": "journeys", "x": 0, "y": 0, "width": 1024, "height": 768},
    {"name": "wide", "x": 1024, "y": 0, "width": 1920, "height": 1080},
    {"name": "narrow", "x": 0, "y": 768, "width": 480, "height": 800}]})";

QScreen* screenNamed(const QString& name) {
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == name)
            return screen;
    return nullptr;
}

// The window's frame moved to (x, y); true once Qt says so.
bool moveWindow(QWidget& window, QPoint at) {
    window.move(at);
    return QTest::qWaitFor([&] { return window.frameGeometry().topLeft() == at; }, TimeoutMs);
}

// One key event to the panel, as a window manager that gave it the keyboard delivers it, with its
// time and the repeat flag Qt may set.
void panelKey(FunctionsPanel& panel, QEvent::Type type, int key, ulong timestamp,
              bool autoRepeat = false) {
    QKeyEvent event(type, key, Qt::NoModifier, 0, 0, 0, QString(), autoRepeat);
    event.setTimestamp(timestamp);
    QApplication::sendEvent(&panel, &event);
}

// The entries shown lie one under the other (and side by side with two columns) at the
// entries' pitch, from the top: the room left is below them.
bool packed(const FunctionsPanel& panel, const QList<int>& functions) {
    const int columns = panel.Columns();
    const QPoint first = panel.Entry(functions.first())->pos();
    for (int i = 0; i < functions.size(); ++i) {
        const QPoint at = panel.Entry(functions[i])->pos();
        if (at.y() - first.y() != (i / columns) * 60 || (i % columns == 0 && at.x() != first.x()))
            return false;
    }
    return true;
}

QString emergencyStop(std::uint16_t uid) {
    return hexOf(BuildEmergencyStop(static_cast<std::uint8_t>(uid >> 8),
                                    static_cast<std::uint8_t>(uid & 0xFF)));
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
    void escapeOnThePanelStops_data();
    void escapeOnThePanelStops();
    void placedOnTheWindowsScreen_data();
    void placedOnTheWindowsScreen();
    void followsTheWindowsScreen();
    void elidedNameWholeInTheTooltip();
};

void TestFunctionsPanel::opensAndClosesByItsKey() {
    // F3 opens it beside the window, whose keyboard and activation stay where they were; F3, in
    // the window or on the panel, closes it.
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
    QTest::keyClick(panel, Qt::Key_F3);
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

void TestFunctionsPanel::escapeOnThePanelStops_data() {
    // Escape's events on the panel in order (p press, r release, at their time in milliseconds;
    // "*" a repeat Qt marks), and how often the locomotive last accepted is stopped: the panel is
    // part of the throttle, so Escape there is the window's emergency stop, not a close.
    QTest::addColumn<bool>("accepted");   // a locomotive accepted first
    QTest::addColumn<bool>("deselected"); // then the address field entered
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("stops");
    const QStringList press{"p@100", "r@180"};
    QTest::newRow("selected") << true << false << press << 1;
    QTest::newRow("selected, held, repeats marked")
        << true << false << QStringList{"p@100", "r*@600", "p*@600", "r*@630", "p*@630", "r@700"}
        << 1;
    QTest::newRow("selected, held, repeats as a release and a press of one time")
        << true << false << QStringList{"p@100", "r@600", "p@600", "r@630", "p@630", "r@700"} << 1;
    QTest::newRow("selected, pressed twice")
        << true << false << QStringList{"p@100", "r@180", "p@400", "r@480"} << 2;
    QTest::newRow("deselected: the address field entered") << true << true << press << 1;
    QTest::newRow("never accepted") << false << false << press << 0;
}

void TestFunctionsPanel::escapeOnThePanelStops() {
    QFETCH(bool, accepted);
    QFETCH(bool, deselected);
    QFETCH(QStringList, events);
    QFETCH(int, stops);
    FormFixture f;
    TMainForm& w = f.form;
    if (accepted)
        QVERIFY(selectListed(f, Mfx, 10));
    else
        QVERIFY(f.discover());
    if (deselected) {
        f.click(w.edAddr);
        QVERIFY(!w.AddrValid());
        QCOMPARE(f.takeReceived(), QStringList());
    }
    QWidget* focus = QApplication::focusWidget();
    FunctionsPanel* panel = openPanel(f);
    QVERIFY(panel);
    for (const QString& e : events)
        panelKey(*panel, e.startsWith(u'p') ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Escape,
                 e.section(u'@', 1).toULong(), e.contains(u'*'));
    // The locomotive stands, so the unit's answer moves nothing and sends nothing.
    QCOMPARE(f.takeReceived(), QStringList(stops, emergencyStop(Steam)));
    QVERIFY(panel->isVisible());
    QCOMPARE(QApplication::focusWidget(), focus);
    QCOMPARE(w.AddrValid(), accepted && !deselected);
    QVERIFY(f.boxes.empty());
}

void TestFunctionsPanel::placedOnTheWindowsScreen_data() {
    // Where the window's frame is (offscreen it has a border of 2 pixels: 324 x 349), and where
    // the panel's frame goes (its own border likewise: 520 x 574 with two columns, 280 x 1054
    // with one) and with how many columns.
    QTest::addColumn<QPoint>("window");
    QTest::addColumn<QRect>("panel");
    QTest::addColumn<int>("columns");
    QTest::newRow("the journeys' screen, at its left: to the right")
        << QPoint(0, 0) << QRect(332, 0, 520, 574) << 2;
    // The issue's case: neither side has room, the right edge covers as little as the left.
    QTest::newRow("the middle of the journeys' screen: at its right edge, moved up")
        << QPoint(350, 200) << QRect(504, 194, 520, 574) << 2;
    QTest::newRow("the wide screen, at its right: to the left")
        << QPoint(2610, 100) << QRect(2082, 100, 520, 574) << 2;
    QTest::newRow("the narrow screen: one column at its right edge, as high as the screen")
        << QPoint(0, 768) << QRect(200, 768, 280, 800) << 1;
}

void TestFunctionsPanel::placedOnTheWindowsScreen() {
    QFETCH(QPoint, window);
    QFETCH(QRect, panel);
    QFETCH(int, columns);
    FormFixture f;
    QVERIFY(selectListed(f, Mfx, 10));
    QCOMPARE(f.form.frameGeometry().size(), QSize(324, 349));
    QVERIFY(moveWindow(f.form, window));
    FunctionsPanel* p = openPanel(f);
    QVERIFY(p);
    QTRY_COMPARE(p->frameGeometry(), panel);
    QCOMPARE(p->Columns(), columns);
    QVERIFY(f.form.screen()->availableGeometry().contains(p->frameGeometry()));
    // The entries in that many columns: F0, F1 side by side with two, one above the other with
    // one; every entry inside the panel's width.
    QCOMPARE(p->Entry(1)->y() == p->Entry(0)->y(), columns == 2);
    for (int n : {0, 1, 3, 9, 17, 20})
        QVERIFY(p->Entry(n)->mapTo(p, QPoint(p->Entry(n)->width(), 0)).x() <= p->width());
    QCOMPARE(f.takeReceived(), QStringList());
}

void TestFunctionsPanel::followsTheWindowsScreen() {
    // Open, the panel goes with the window to another screen, and is placed anew when the
    // screen's area changes (the platform says so); closed, it stays where it was until F3.
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(selectListed(f, Mfx, 10));
    FunctionsPanel* panel = openPanel(f);
    QVERIFY(panel);
    QTRY_COMPARE(panel->frameGeometry(), QRect(332, 0, 520, 574));
    // To the narrow screen: one column there.
    QVERIFY(moveWindow(w, QPoint(0, 768)));
    QTRY_COMPARE(w.screen(), screenNamed(QStringLiteral("narrow")));
    QTRY_COMPARE(panel->frameGeometry(), QRect(200, 768, 280, 800));
    QCOMPARE(panel->Columns(), 1);
    const QList<int> listed{0, 1, 3, 9, 17, 20};
    QTRY_VERIFY(packed(*panel, listed));
    // To the wide screen: two columns beside it again.
    QVERIFY(moveWindow(w, QPoint(1100, 100)));
    QTRY_COMPARE(w.screen(), screenNamed(QStringLiteral("wide")));
    QTRY_COMPARE(panel->frameGeometry(), QRect(1432, 100, 520, 574));
    QCOMPARE(panel->Columns(), 2);
    QTRY_VERIFY(packed(*panel, listed));
    QVERIFY(panel->isVisible());
    QVERIFY(w.isActiveWindow());
    // Moved on the same screen, it stays, until that screen's area changes.
    QVERIFY(moveWindow(w, QPoint(2610, 100)));
    QCOMPARE(panel->frameGeometry(), QRect(1432, 100, 520, 574));
    QScreen* wide = w.screen();
    emit wide->availableGeometryChanged(wide->availableGeometry());
    QTRY_COMPARE(panel->frameGeometry(), QRect(2082, 100, 520, 574));
    // Closed, it does not follow; F3 opens it beside the window where the window is then.
    f.key(Qt::Key_F3);
    QTRY_VERIFY(!panel->isVisible());
    QVERIFY(f.settle()); // F3's release: the next F3 is a press of its own
    QVERIFY(moveWindow(w, QPoint(0, 0)));
    QTRY_COMPARE(w.screen(), screenNamed(QStringLiteral("journeys")));
    QVERIFY(!panel->isVisible());
    QVERIFY(openPanel(f));
    QTRY_COMPARE(panel->frameGeometry(), QRect(332, 0, 520, 574));
    QCOMPARE(f.takeReceived(), QStringList());
}

void TestFunctionsPanel::elidedNameWholeInTheTooltip() {
    // "Sifflet du chef de train" is cut short on its entry: its tooltip shows it whole. A name
    // that fits needs no tooltip; a wider panel shows the whole name on the entry.
    FormFixture f;
    QVERIFY(selectListed(f, Mfx, 10));
    FunctionsPanel* panel = openPanel(f);
    QVERIFY(panel);
    const QString whistle = QStringLiteral("Sifflet du chef de train");
    QCOMPARE(panel->Entry(17)->toolTip(), whistle);
    QCOMPARE(panel->Entry(20)->toolTip(), QString()); // "Klaxon"
    panel->resize(1200, panel->height());
    QTRY_COMPARE(panel->Entry(17)->toolTip(), QString());
    panel->resize(FunctionsPanel::SizeFor(2));
    QTRY_COMPARE(panel->Entry(17)->toolTip(), whistle);
    // Another locomotive and back: the tooltip follows what the entry shows.
    QVERIFY(f.selectLoco(Dcc, 3));
    QCOMPARE(panel->Entry(17)->isVisible(), false);
    QVERIFY(f.selectLoco(Mfx, 10));
    QCOMPARE(panel->Entry(17)->toolTip(), whistle);
    // Without the list (another unit's) the entries have no names, and so no tooltips.
    f.form.Session().SetHost(QStringLiteral("127.0.0.2"));
    QVERIFY(!panel->Entry(3)->isHidden());
    for (int n = 0; n <= 15; ++n)
        QCOMPARE(panel->Entry(n)->toolTip(), QString());
    QCOMPARE(f.takeReceived(), QStringList());
}

// The test's screens as the offscreen platform's configuration: a file beside the test (the
// platform's option takes no drive letter), named in QT_QPA_PLATFORM or in -platform (Wine).
int main(int argc, char** argv) {
    const QString config = QStringLiteral("tst_functionspanel-screens-%1.json")
                               .arg(QCoreApplication::applicationPid());
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(ScreensConfig) < 0)
        return 1;
    file.close();
    const QByteArray platform = "offscreen:configfile=" + QFile::encodeName(config);
    std::vector<char*> args(argv, argv + argc);
    bool given = false;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (qstrcmp(args[i], "-platform") == 0 && qstrcmp(args[i + 1], "offscreen") == 0) {
            args[i + 1] = const_cast<char*>(platform.constData());
            given = true;
        }
    }
    if (!given && qgetenv("QT_QPA_PLATFORM") == "offscreen")
        qputenv("QT_QPA_PLATFORM", platform);
    args.push_back(nullptr);
    int count = argc;
    int rc;
    {
        QApplication app(count, args.data());
        TestFunctionsPanel test;
        rc = QTest::qExec(&test, count, args.data());
    }
    QFile::remove(config);
    return rc;
}
#include "tst_functionspanel.moc"
