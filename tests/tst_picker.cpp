// SPDX-License-Identifier: GPL-3.0-or-later
// The locomotive picker in the main window against the simulated unit over loopback UDP: F2,
// filtering, the highlight, Enter, double-click, Escape, greyed lines, and the frames of each
// choice compared byte for byte with the same selection made by keys; the tooltips of the
// selected locomotive; the game controller's previous and next.
//
// The list is installed here as a fetch installs it (LocomotiveSession::SetLocomotives, from the
// text of tests/support/ListText.h through the parser), so these cases do not depend on the
// unit's list server; the last ones fetch it from the simulated unit.
#include "FormFixture.h"
#include "FunctionKinds.h"
#include "ListText.h"
#include "LocomotivePicker.h"
#include "LocomotiveSession.h"
#include "OwnXServer.h"
#include "Tooltips.h"
#include "Wine.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <mutex>

using namespace velloran;
using namespace velloran::test;

Q_DECLARE_METATYPE(velloran::test::Protocol)

namespace {

// In the unit's order.
// What a control's tooltip says from the unit's list (its first line, in bold); empty when
// nothing.
QString listed(const QWidget* control) {
    return tips::ListedText(control->toolTip());
}

LocomotiveList sampleList() {
    return SampleList();
}

// The picker's parts, by their object names.
QLineEdit* searchOf(const LocomotivePicker& p) {
    return p.findChild<QLineEdit*>(QStringLiteral("edSearch"));
}
QTreeView* viewOf(const LocomotivePicker& p) {
    return p.findChild<QTreeView*>(QStringLiteral("lvLocomotives"));
}
QString statusOf(const LocomotivePicker& p) {
    return p.findChild<QLabel*>(QStringLiteral("lbListStatus"))->text();
}
QPushButton* refreshOf(const LocomotivePicker& p) {
    return p.findChild<QPushButton*>(QStringLiteral("buRefresh"));
}
const QAbstractItemModel& modelOf(const LocomotivePicker& p) {
    return *viewOf(p)->model();
}

// The window's state a selection sets.
QStringList stateOf(const TMainForm& w) {
    QStringList s{QString::number(w.rgProtocol->ItemIndex()), w.edAddr->text(),
                  QString::number(w.AddrValid()), QString::number(w.Addr()),
                  QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                              : QStringLiteral("(none)")};
    for (const TCheckBox* box : w.cbFxx)
        s << QStringLiteral("%1%2").arg(box->isEnabled()).arg(box->isChecked());
    return s;
}

// A locomotive selected by keys before the choice: DCC 40 with F29 and F30 on, above every
// protocol's range, so that every choice also clears them. (The functions inside the new range
// follow the unit's answers, which come at a moment of their own.)
bool startState(FormFixture& f) {
    if (!f.selectLoco(Dcc, 40))
        return false;
    f.form.cbFxx[29]->SetChecked(true);
    f.form.cbFxx[30]->SetChecked(true);
    f.takeReceived();
    return true;
}

// The same selection as a user makes it with keys only: F5..F7, the address on the keypad, Tab.
void selectByKeys(FormFixture& f, Protocol protocol, int address) {
    static constexpr Qt::Key protocolKeys[] = {Qt::Key_F5, Qt::Key_F6, Qt::Key_F7};
    f.key(protocolKeys[protocol]);
    for (const QChar digit : QString::number(address))
        f.key(Qt::Key_0 + digit.digitValue(), Qt::KeypadModifier);
    f.key(Qt::Key_Tab);
}

LocomotivePicker& pickerWith(FormFixture& f, LocomotiveList list) {
    f.form.EnsurePicker();
    f.form.Session().SetLocomotives(std::move(list));
    return *f.form.Picker();
}

// F2 in the main window; true once the picker is shown and active with its search field
// focused.
bool openPicker(FormFixture& f) {
    f.key(Qt::Key_F2);
    LocomotivePicker* p = f.form.Picker();
    return p && QTest::qWaitForWindowActive(p) &&
           QTest::qWaitFor([p] { return QApplication::focusWidget() == searchOf(*p); });
}

// One key per character into the search field; a letter beyond ASCII as a key of that text.
void typeIn(LocomotivePicker& p, const QString& text) {
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80)
            QTest::keyClick(searchOf(p), static_cast<char>(ch.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, searchOf(p), Qt::Key_unknown, QString(ch),
                                Qt::NoModifier);
    }
}

void pickerKey(LocomotivePicker& p, int key) {
    QTest::keyClick(p.windowHandle(), static_cast<Qt::Key>(key));
}

QStringList shownNames(const LocomotivePicker& p) {
    QStringList out;
    const QAbstractItemModel& m = modelOf(p);
    for (int row = 0; row < m.rowCount(); ++row)
        out << m.data(m.index(row, LocomotiveListModel::Name), Qt::DisplayRole).toString();
    return out;
}

// A double-click through the window, as the window system delivers it.
void doubleClickAt(QTreeView* view, QPoint inViewport) {
    QWidget* window = view->window();
    const QPoint at = view->viewport()->mapTo(window, inViewport);
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
}

bool mainActiveAgain(FormFixture& f) {
    return QTest::qWaitForWindowActive(&f.form) && !f.form.Picker()->isVisible();
}

// The list server's log lines, as the unit writes them (from its threads).
struct ListLog {
    std::mutex mutex;
    QStringList lines;
    int count(const char* what) {
        const std::lock_guard lock(mutex);
        return static_cast<int>(lines.filter(QString::fromLatin1(what)).size());
    }
};

// A fixture whose unit serves its list (with fault), logging into log.
std::function<void(sim::UnitConfig&)> serving(ListLog& log,
                                              sim::ListFault fault = sim::ListFault::None) {
    return [&log, fault](sim::UnitConfig& config) {
        config.serveList = true;
        config.listFault = fault;
        config.log = [&log](const std::string& line) {
            const std::lock_guard lock(log.mutex);
            log.lines << QString::fromStdString(line);
        };
    };
}

bool listShown(FormFixture& f, int timeoutMs = TimeoutMs) {
    return QTest::qWaitFor([&f] { return !f.form.Session().Fetching(); }, timeoutMs);
}

} // namespace

class TestPicker : public QObject {
    Q_OBJECT
private slots:
    void f2BeforeAddressDoesNothing();
    void f2WhateverHasTheFocus_data();
    void f2WhateverHasTheFocus();
    void lines();
    void filter_data();
    void filter();
    void chooseSameAsKeys_data();
    void chooseSameAsKeys();
    void arrowsWhileTyping();
    void doubleClick();
    void chooseSelectedAgain();
    void escape();
    void greyedLine();
    void chooseWhileReportsArrive();
    void tooltips();
    void tooltipsOfATypedAddress();
    void functionKindTexts_data();
    void functionKindTexts();
    void neighbours();
    void neighboursBeforeList();

    // Against the unit's list server.
    void nothingWithoutThePicker();
    void fetchOnFirstOpen();
    void faults_data();
    void faults();
    void drivingWhileFetching();
    void failedRefreshKeepsTheList();
    void changeOfUnit_data();
    void changeOfUnit();
    void changeOfUnitCancelsTheFetch();
    void namesAreText();
    void greyedLinesSayWhy_data();
    void greyedLinesSayWhy();
};

void TestPicker::f2BeforeAddressDoesNothing() {
    FormFixture f;
    f.key(Qt::Key_F2);
    QCOMPARE(f.form.Picker(), nullptr);
    QCOMPARE(f.takeReceived(), QStringList());
}

void TestPicker::f2WhateverHasTheFocus_data() {
    QTest::addColumn<QString>("focus");
    QTest::newRow("STOP") << "buStop";
    QTest::newRow("address field") << "edAddr";
    QTest::newRow("speed field") << "edSpeed";
    QTest::newRow("unit's address field") << "EdCS2IP";
}

void TestPicker::f2WhateverHasTheFocus() {
    QFETCH(QString, focus);
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(f.selectLoco(Dcc, 3));
    if (focus == u"EdCS2IP") {
        f.click(w.cbCS2IP); // "Auto" cleared: the field can be entered
        f.click(w.EdCS2IP);
    } else if (focus == u"edSpeed") {
        f.click(w.edSpeed);
    } else if (focus == u"edAddr") {
        f.click(w.edAddr);
        f.type(QStringLiteral("3"));
    }
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    pickerWith(f, sampleList());
    const QStringList before = stateOf(w);
    const QString ipText = w.EdCS2IP->text();
    QVERIFY(openPicker(f));
    QCOMPARE(f.form.Picker()->windowTitle(), QStringLiteral("Locomotives de la centrale"));
    // Nothing else happened in the main window, and the key was not swallowed from the focused
    // control (a line edit does nothing with F2).
    QCOMPARE(w.EdCS2IP->text(), ipText);
    QCOMPARE(f.takeReceived(), QStringList());
    pickerKey(*w.Picker(), Qt::Key_Escape);
    QVERIFY(mainActiveAgain(f));
    QCOMPARE(stateOf(w), before);
    QVERIFY(f.boxes.empty());
}

void TestPicker::lines() {
    FormFixture f;
    QVERIFY(f.discover());
    LocomotivePicker& p = pickerWith(f, sampleList());
    QVERIFY(openPicker(f));
    const QAbstractItemModel& m = modelOf(p);
    QCOMPARE(m.rowCount(), 6);
    auto cell = [&m](int row, int column) {
        return m.data(m.index(row, column), Qt::DisplayRole).toString();
    };
    QCOMPARE(cell(0, 0), QStringLiteral("BR 53 Vapeur"));
    QCOMPARE(cell(0, 1), QStringLiteral("mfx"));
    QCOMPARE(cell(0, 2), QStringLiteral("10"));
    QCOMPARE(cell(1, 1), QStringLiteral("MM2"));
    QCOMPARE(cell(2, 1), QStringLiteral("DCC"));
    QCOMPARE(cell(3, 1), QStringLiteral("sx1"));
    QCOMPARE(cell(3, 2), QString());
    QCOMPARE(cell(4, 1), QStringLiteral("MM2"));
    // The sx1 line is greyed and cannot be selected.
    QVERIFY(!(m.flags(m.index(3, 0)) & Qt::ItemIsEnabled));
    QVERIFY(m.flags(m.index(2, 0)) & Qt::ItemIsEnabled);
    QCOMPARE(statusOf(p), QStringLiteral("6 locomotives"));
    QCOMPARE(refreshOf(p)->text(), QStringLiteral("Actualiser"));
    // Nothing moved: the first line is highlighted.
    QCOMPARE(p.Highlighted(), 0);
}

void TestPicker::filter_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("names");
    const QStringList all = {"BR 53 Vapeur", "Crocodile Bernina", "Élan Électrique",
                             "Vieille Sx",   "Locotracteur",      "Rame de Crémaillère"};
    QTest::newRow("nothing") << "" << all;
    QTest::newRow("a middle part") << "apeu" << QStringList{"BR 53 Vapeur"};
    QTest::newRow("case") << "BERNINA" << QStringList{"Crocodile Bernina"};
    QTest::newRow("accent typed, none in the name")
        << "bérnina" << QStringList{"Crocodile Bernina"};
    QTest::newRow("no accent typed, one in the name")
        << "electrique" << QStringList{"Élan Électrique"};
    QTest::newRow("capital with accent") << "ÉLAN" << QStringList{"Élan Électrique"};
    QTest::newRow("several") << "loco" << QStringList{"Locotracteur"};
    QTest::newRow("blank inside") << "de cr" << QStringList{"Rame de Crémaillère"};
    QTest::newRow("greyed ones too") << "sx" << QStringList{"Vieille Sx"};
    QTest::newRow("two") << "cr" << QStringList{"Crocodile Bernina", "Rame de Crémaillère"};
    QTest::newRow("none") << "zzz" << QStringList{};
}

void TestPicker::filter() {
    QFETCH(QString, typed);
    QFETCH(QStringList, names);
    FormFixture f;
    QVERIFY(f.discover());
    LocomotivePicker& p = pickerWith(f, sampleList());
    QVERIFY(openPicker(f));
    typeIn(p, typed);
    QCOMPARE(shownNames(p), names);
    QCOMPARE(QApplication::focusWidget(), searchOf(p));
    // The first match is highlighted.
    if (!names.isEmpty())
        QCOMPARE(modelOf(p)
                     .data(viewOf(p)->currentIndex().siblingAtColumn(0), Qt::DisplayRole)
                     .toString(),
                 names.first());
    else
        QCOMPARE(p.Highlighted(), -1);
    QCOMPARE(f.takeReceived(), QStringList());
    // Enter with no line chooses nothing and the window stays.
    if (names.isEmpty()) {
        pickerKey(p, Qt::Key_Return);
        QVERIFY(p.isVisible());
        QCOMPARE(f.takeReceived(), QStringList());
    }
}

void TestPicker::chooseSameAsKeys_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("downs"); // arrow-down presses after typing
    QTest::addColumn<Protocol>("protocol");
    QTest::addColumn<int>("address");
    QTest::newRow("mfx, first match") << "vapeur" << 0 << Mfx << 10;
    QTest::newRow("MM2, accents ignored") << "bérnina" << 0 << Mm2 << 25;
    QTest::newRow("DCC, same protocol as before") << "electr" << 0 << Dcc << 3;
    QTest::newRow("DCC, four digits") << "crem" << 0 << Dcc << 1234;
    QTest::newRow("second match by the arrow") << "cr" << 1 << Dcc << 1234;
    QTest::newRow("no filter, down twice") << "" << 2 << Dcc << 3;
    QTest::newRow("down past the greyed line") << "" << 3 << Mm2 << 25;
}

void TestPicker::chooseSameAsKeys() {
    QFETCH(QString, typed);
    QFETCH(int, downs);
    QFETCH(Protocol, protocol);
    QFETCH(int, address);

    // The selection made by keys.
    QStringList byKeys, keysState;
    {
        FormFixture f;
        QVERIFY(startState(f));
        selectByKeys(f, protocol, address);
        byKeys = f.takeReceived();
        keysState = stateOf(f.form);
        QVERIFY(f.form.AddrValid());
        QCOMPARE(f.form.Addr(), uidOf(protocol, address));
    }

    // The same by the picker.
    FormFixture f;
    QVERIFY(startState(f));
    LocomotivePicker& p = pickerWith(f, sampleList());
    QVERIFY(openPicker(f));
    typeIn(p, typed);
    for (int i = 0; i < downs; ++i)
        pickerKey(p, Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), searchOf(p));
    pickerKey(p, Qt::Key_Return);
    QVERIFY(mainActiveAgain(f));
    QTRY_VERIFY(f.form.AddrValid());
    const QStringList byPicker = f.takeReceived();
    QCOMPARE(byPicker, byKeys);
    QCOMPARE(stateOf(f.form), keysState);
    QVERIFY(f.boxes.empty());

    // What that is: the queries, then the function-off frames of the boxes above the range.
    const std::uint16_t uid = uidOf(protocol, address);
    const int maxFunction = DecoderProtocols[protocol].maxFunction;
    QStringList expected = acceptQueries(uid, maxFunction);
    expected << functionSet(uid, 29, false) << functionSet(uid, 30, false);
    QCOMPARE(byPicker, expected);
}

void TestPicker::arrowsWhileTyping() {
    FormFixture f;
    QVERIFY(f.discover());
    LocomotivePicker& p = pickerWith(f, sampleList());
    QVERIFY(openPicker(f));
    // Down moves the highlight, the greyed line is passed over, up comes back; the search
    // field keeps the focus and its text.
    typeIn(p, QStringLiteral("l"));
    QCOMPARE(shownNames(p), (QStringList{"Crocodile Bernina", "Élan Électrique", "Vieille Sx",
                                         "Locotracteur", "Rame de Crémaillère"}));
    QCOMPARE(p.Highlighted(), 1);
    pickerKey(p, Qt::Key_Down);
    QCOMPARE(p.Highlighted(), 2);
    pickerKey(p, Qt::Key_Down);
    QCOMPARE(p.Highlighted(), 4);
    pickerKey(p, Qt::Key_Up);
    QCOMPARE(p.Highlighted(), 2);
    QCOMPARE(QApplication::focusWidget(), searchOf(p));
    QCOMPARE(searchOf(p)->text(), QStringLiteral("l"));
    // Typing on starts from the first match again.
    typeIn(p, QStringLiteral("e"));
    QCOMPARE(shownNames(p), (QStringList{"Crocodile Bernina", "Élan Électrique", "Vieille Sx",
                                         "Rame de Crémaillère"}));
    QCOMPARE(p.Highlighted(), 1);
    QCOMPARE(f.takeReceived(), QStringList());
}

void TestPicker::doubleClick() {
    FormFixture f;
    QVERIFY(startState(f));
    LocomotivePicker& p = pickerWith(f, sampleList());
    QVERIFY(openPicker(f));
    QTreeView* view = viewOf(p);
    const QRect line = view->visualRect(modelOf(p).index(1, 0)); // Crocodile Bernina, MM2 25
    doubleClickAt(view, line.center());
    QVERIFY(mainActiveAgain(f));
    QStringList expected = acceptQueries(uidOf(Mm2, 25), 4);
    expected << functionSet(25, 29, false) << functionSet(25, 30, false);
    QCOMPARE(f.takeReceived(), expected);
    QCOMPARE(f.form.edAddr->text(), QStringLiteral("25"));
    QCOMPARE(f.form.rgProtocol->ItemIndex(), int(Mm2));

    // A double-click on the greyed line chooses nothing.
    QVERIFY(openPicker(f));
    const QRect greyed = view->visualRect(modelOf(p).index(3, 0));
    doubleClickAt(view, greyed.center());
    QVERIFY(p.isVisible());
    QCOMPARE(f.takeReceived(), QStringList());
}

void TestPicker::chooseSelectedAgain() {
    // As retyping its address does: deselected, then selected again with all its queries.
    FormFixture f;
    QVERIFY(f.selectLoco(Dcc, 3));
    LocomotivePicker& p = pickerWith(f, sampleList());
    for (int round = 0; round < 2; ++round) {
        QVERIFY(openPicker(f));
        typeIn(p, QStringLiteral("élan"));
        pickerKey(p, Qt::Key_Enter);
        QVERIFY(mainActiveAgain(f));
        QCOMPARE(f.takeReceived(), acceptQueries(0xC003, 28));
        QVERIFY(f.form.AddrValid());
        QCOMPARE(QApplication::focusWidget(), f.form.buStop);
    }
}

void TestPicker::escape() {
    FormFixture f;
    QVERIFY(startState(f));
    LocomotivePicker& p = pickerWith(f, sampleList());
    const QStringList before = stateOf(f.form);
    QVERIFY(openPicker(f));
    typeIn(p, QStringLiteral("vapeur"));
    pickerKey(p, Qt::Key_Escape);
    QVERIFY(mainActiveAgain(f));
    QCOMPARE(stateOf(f.form), before);
    QCOMPARE(f.takeReceived(), QStringList());
    // The window's close button does the same.
    QVERIFY(openPicker(f));
    p.close();
    QVERIFY(mainActiveAgain(f));
    QCOMPARE(stateOf(f.form), before);
    QCOMPARE(f.takeReceived(), QStringList());
}

void TestPicker::greyedLine() {
    FormFixture f;
    QVERIFY(startState(f));
    LocomotivePicker& p = pickerWith(f, sampleList());
    const QStringList before = stateOf(f.form);
    QVERIFY(openPicker(f));
    typeIn(p, QStringLiteral("vieille"));
    QCOMPARE(shownNames(p), QStringList{"Vieille Sx"});
    pickerKey(p, Qt::Key_Return);
    QVERIFY(p.isVisible());
    QVERIFY(statusOf(p).contains(QStringLiteral("ne pilote pas")));
    QCOMPARE(f.takeReceived(), QStringList());
    QVERIFY(!p.Choose(3));
    pickerKey(p, Qt::Key_Escape);
    QVERIFY(mainActiveAgain(f));
    QCOMPARE(stateOf(f.form), before);
    QCOMPARE(f.takeReceived(), QStringList());
    QVERIFY(f.boxes.empty());
}

void TestPicker::chooseWhileReportsArrive() {
    // Reports of the new locomotive and of the track power come in while the choice's query
    // sequence runs: they are applied as for a selection by keys, and the frames are the same.
    FormFixture f;
    QVERIFY(startState(f));
    LocomotivePicker& p = pickerWith(f, sampleList());
    QVERIFY(openPicker(f));
    typeIn(p, QStringLiteral("vapeur"));
    const std::uint16_t uid = uidOf(Mfx, 10);
    f.sim.driveFunction(uid, 7, true);
    f.sim.driveSpeed(uid, 300);
    f.sim.reportPower(true);
    pickerKey(p, Qt::Key_Return);
    f.sim.driveFunction(uid, 3, true);
    QVERIFY(mainActiveAgain(f));
    QTRY_VERIFY(f.form.cbFxx[3]->isChecked());
    // The queries in their order; between them, wherever the answers came, the boxes the
    // answers and reports changed send their new state, as they do for a selection by keys.
    QStringList queries, others;
    for (const QString& frame : f.takeReceived())
        (frame.mid(12, 2) == u"04" || (frame.mid(12, 2) == u"05" && frame.mid(3, 2) == u"0C")
             ? queries
             : others)
            << frame;
    QCOMPARE(queries, acceptQueries(uid, 15));
    QStringList expectedOthers{functionSet(uid, 7, true), functionSet(uid, 3, true),
                               functionSet(uid, 29, false), functionSet(uid, 30, false)};
    std::sort(others.begin(), others.end());
    std::sort(expectedOthers.begin(), expectedOthers.end());
    QCOMPARE(others, expectedOthers);
    QVERIFY(f.form.AddrValid());
    QCOMPARE(f.form.Addr(), uid);
    QTRY_COMPARE(f.form.edSpeed->text(), QStringLiteral("300"));
    QVERIFY(f.form.cbFxx[7]->isChecked());
    QCOMPARE(f.form.lbStatus->text(), QStringLiteral("Go"));
    QCOMPARE(QApplication::focusWidget(), f.form.buStop);
}

void TestPicker::tooltips() {
    FormFixture f;
    QVERIFY(f.discover());
    LocomotivePicker& p = pickerWith(f, sampleList());
    QVERIFY(openPicker(f));
    typeIn(p, QStringLiteral("vapeur"));
    pickerKey(p, Qt::Key_Return);
    QVERIFY(mainActiveAgain(f));
    f.takeReceived();
    TMainForm& w = f.form;
    QCOMPARE(listed(w.edAddr), QStringLiteral("BR 53 Vapeur"));
    QCOMPARE(listed(w.cbFxx[0]), QStringLiteral("Feux"));
    QCOMPARE(listed(w.cbFxx[1]), QStringLiteral("Bruit de roulement"));
    QCOMPARE(listed(w.cbFxx[2]), QStringLiteral("Klaxon (momentanée)"));
    QCOMPARE(listed(w.cbFxx[3]), QStringLiteral("Pompe"));
    QCOMPARE(listed(w.cbFxx[4]), QString());  // no kind
    QCOMPARE(listed(w.cbFxx[20]), QString()); // above mfx's range
    // Captions and toggling as always.
    for (int n = 0; n < 32; ++n)
        QCOMPARE(w.cbFxx[static_cast<std::size_t>(n)]->text(), QStringLiteral("F%1").arg(n));
    f.click(w.cbFxx[0]);
    QCOMPARE(f.takeReceived(), QStringList{functionSet(uidOf(Mfx, 10), 0, true)});

    // Deselecting clears them, as does a locomotive the list does not have.
    f.key(Qt::Key_F6);
    QCOMPARE(listed(w.edAddr), QString());
    QCOMPARE(listed(w.cbFxx[0]), QString());
    QVERIFY(f.selectLoco(Dcc, 77));
    QCOMPARE(listed(w.edAddr), QString());
    QCOMPARE(listed(w.cbFxx[0]), QString());

    // A DCC locomotive: boxes up to F28 say their kind; F20 is a cab light.
    QVERIFY(f.selectLoco(Dcc, 1234));
    QCOMPARE(listed(w.edAddr), QStringLiteral("Rame de Crémaillère"));
    QCOMPARE(listed(w.cbFxx[20]), QStringLiteral("Éclairage de la cabine"));

    // "Auto" checked again deselects too.
    f.click(w.cbCS2IP);
    f.click(w.cbCS2IP);
    QVERIFY(!w.AddrValid());
    QCOMPARE(listed(w.edAddr), QString());
    QCOMPARE(listed(w.cbFxx[20]), QString());
}

void TestPicker::tooltipsOfATypedAddress() {
    // Typed, not picked; two locomotives on MM2 25: the first in the list's order. Picking
    // the second one names it.
    FormFixture f;
    QVERIFY(f.discover());
    LocomotivePicker& p = pickerWith(f, sampleList());
    QVERIFY(f.selectLoco(Mm2, 25));
    TMainForm& w = f.form;
    QCOMPARE(listed(w.edAddr), QStringLiteral("Crocodile Bernina"));
    QCOMPARE(listed(w.cbFxx[4]), QStringLiteral("Klaxon"));
    QCOMPARE(listed(w.cbFxx[0]), QStringLiteral("Feux"));

    QVERIFY(openPicker(f));
    typeIn(p, QStringLiteral("locotr"));
    pickerKey(p, Qt::Key_Return);
    QVERIFY(mainActiveAgain(f));
    QVERIFY(f.settle());
    QCOMPARE(listed(w.edAddr), QStringLiteral("Locotracteur"));
    QCOMPARE(listed(w.cbFxx[0]), QStringLiteral("Feux arrière"));
    QCOMPARE(listed(w.cbFxx[4]), QString());

    // The same protocol, another address, then a list fetched while a listed one is selected.
    QVERIFY(f.selectLoco(Dcc, 3));
    QCOMPARE(listed(w.edAddr), QStringLiteral("Élan Électrique"));
    QCOMPARE(listed(w.cbFxx[1]), QStringLiteral("Sifflet (momentanée)"));
    QCOMPARE(listed(w.cbFxx[2]), QStringLiteral("Touche F2"));
    LocomotiveList renamed = sampleList();
    renamed[2].name = QStringLiteral("Élan renommé");
    f.form.Session().SetLocomotives(renamed);
    QCOMPARE(listed(w.edAddr), QStringLiteral("Élan renommé"));
}

void TestPicker::functionKindTexts_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("momentary");
    QTest::addColumn<int>("duration");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << 0 << false << 0 << "";
    QTest::newRow("head lights") << 1 << false << 0 << "Feux";
    QTest::newRow("horn") << 10 << false << 0 << "Klaxon";
    QTest::newRow("running sound") << 23 << false << 0 << "Bruit de roulement";
    QTest::newRow("momentary whistle") << 12 << true << 0 << "Sifflet (momentanée)";
    QTest::newRow("timed coupler") << 43 << false << 3 << "Attelage (temporisée, 3 s)";
    QTest::newRow("numbered key F0") << 50 << false << 0 << "Touche F0";
    QTest::newRow("numbered key F31") << 81 << false << 0 << "Touche F31";
    QTest::newRow("pump 19") << 19 << false << 0 << "Pompe";
    QTest::newRow("momentary radio conversation")
        << 103 << true << 0 << "Conversation radio (momentanée)";
    QTest::newRow("unknown 127, momentary")
        << 127 << true << 0 << "Fonction, type 127 (momentanée)";
    QTest::newRow("left") << 96 << false << 0 << "Gauche";
}

void TestPicker::functionKindTexts() {
    QFETCH(int, kind);
    QFETCH(bool, momentary);
    QFETCH(int, duration);
    QFETCH(QString, text);
    QCOMPARE(FunctionKindText({kind, momentary, duration}), text);
}

void TestPicker::neighbours() {
    FormFixture f;
    QVERIFY(f.discover());
    pickerWith(f, sampleList());
    TMainForm& w = f.form;
    struct Step {
        int step;
        Protocol protocol;
        int address;
        const char* name;
    };
    // From no selection: next is the first; on, skipping the sx1, wrapping at both ends; the
    // two on MM2 25 are told apart by the one chosen last.
    const Step steps[] = {
        {1, Mfx, 10, "BR 53 Vapeur"},           {1, Mm2, 25, "Crocodile Bernina"},
        {1, Dcc, 3, "Élan Électrique"},         {1, Mm2, 25, "Locotracteur"},
        {1, Dcc, 1234, "Rame de Crémaillère"},  {1, Mfx, 10, "BR 53 Vapeur"},
        {-1, Dcc, 1234, "Rame de Crémaillère"}, {-1, Mm2, 25, "Locotracteur"},
        {-1, Dcc, 3, "Élan Électrique"},
    };
    for (const Step& s : steps) {
        const std::uint16_t uid = uidOf(s.protocol, s.address);
        // The same frames as the selection by keys: the queries, and off for F20 where it is on.
        f.form.ChooseListedNeighbour(s.step);
        QTRY_COMPARE(w.Addr(), uid);
        QStringList frames = f.takeReceived();
        QCOMPARE(frames.mid(0, DecoderProtocols[s.protocol].maxFunction + 3),
                 acceptQueries(uid, DecoderProtocols[s.protocol].maxFunction));
        QCOMPARE(listed(w.edAddr), QString::fromUtf8(s.name));
        QCOMPARE(QApplication::focusWidget(), w.buStop);
    }
    // From a selection the list does not have: next is the first again.
    QVERIFY(f.selectLoco(Dcc, 77));
    f.form.ChooseListedNeighbour(-1);
    QTRY_COMPARE(w.Addr(), uidOf(Dcc, 1234));
    f.takeReceived();
}

void TestPicker::neighboursBeforeList() {
    FormFixture f;
    QVERIFY(f.selectLoco(Dcc, 3));
    f.form.EnsurePicker();
    f.form.ChooseListedNeighbour(1);
    f.form.ChooseListedNeighbour(-1);
    QVERIFY(f.settle());
    QCOMPARE(f.takeReceived(), QStringList());
    QCOMPARE(f.form.Addr(), 0xC003);
    // An empty list fetched: nothing either.
    f.form.Session().SetLocomotives({});
    f.form.ChooseListedNeighbour(1);
    QCOMPARE(f.takeReceived(), QStringList());
}

void TestPicker::nothingWithoutThePicker() {
    // A session that never opens the picker connects to nothing and sends what it always sent.
    ListLog log;
    FormFixture f(serving(log));
    QVERIFY(f.selectLoco(Dcc, 3));
    f.key(Qt::Key_F5);
    f.key(Qt::Key_2, Qt::KeypadModifier);
    f.key(Qt::Key_Tab);
    QCOMPARE(f.takeReceived(), acceptQueries(2, 4));
    QCOMPARE(f.form.Picker(), nullptr);
    QCOMPARE(log.count("connection"), 0);
}

void TestPicker::fetchOnFirstOpen() {
    ListLog log;
    FormFixture f(serving(log));
    QVERIFY(f.discover());
    f.key(Qt::Key_F2);
    QVERIFY(f.form.Picker());
    LocomotivePicker& p = *f.form.Picker();
    QVERIFY(listShown(f));
    QCOMPARE(statusOf(p), QStringLiteral("10 locomotives"));
    QCOMPARE(f.form.Session().Locomotives().size(), std::size_t(10));
    QCOMPARE(shownNames(p).mid(0, 2), (QStringList{"BR 53 Vapeur", "CC 72000 Révisée"}));
    QCOMPARE(log.count("request for loks"), 1);
    // No UDP frame for it.
    QCOMPARE(f.takeReceived(), QStringList());

    // Closed and opened again: the list of the session, not fetched again.
    pickerKey(p, Qt::Key_Escape);
    QVERIFY(mainActiveAgain(f));
    QVERIFY(openPicker(f));
    QVERIFY(!f.form.Session().Fetching());
    QCOMPARE(log.count("request for loks"), 1);

    // "Actualiser" reads it again.
    QTest::mouseClick(refreshOf(p), Qt::LeftButton);
    QVERIFY(listShown(f));
    QCOMPARE(log.count("request for loks"), 2);
    QCOMPARE(statusOf(p), QStringLiteral("10 locomotives"));

    // A name typed in part, without its accent: chosen, the frames of DCC 894.
    searchOf(p)->setFocus();
    typeIn(p, QStringLiteral("regio"));
    pickerKey(p, Qt::Key_Return);
    QVERIFY(mainActiveAgain(f));
    QCOMPARE(f.takeReceived(), acceptQueries(0xC37E, 28));
    QCOMPARE(f.form.edAddr->text(), QStringLiteral("894"));
    QCOMPARE(listed(f.form.edAddr), QStringLiteral("Régionale Z 51500"));
    // Its F20 comes from a .funktionen_2 block.
    QCOMPARE(listed(f.form.cbFxx[20]), QStringLiteral("Bruit de roulement"));
    // The sx1 is greyed.
    QVERIFY(openPicker(f));
    typeIn(p, QStringLiteral("schienen"));
    QCOMPARE(shownNames(p), QStringList{"Schienenbus VT 98"});
    QVERIFY(!(modelOf(p).flags(modelOf(p).index(0, 0)) & Qt::ItemIsEnabled));
}

void TestPicker::faults_data() {
    QTest::addColumn<int>("fault");
    // The line the window shows: %1 the list's port, %2 the line of the text at fault.
    QTest::addColumn<QString>("line");
    using F = sim::ListFault;
    const QString inflate = QStringLiteral("La liste reçue de la centrale ne se décompresse pas.");
    QTest::newRow("refused") << int(F::Refuse)
                             << QStringLiteral("La centrale 127.0.0.1 refuse la connexion sur le "
                                               "port TCP %1.");
    QTest::newRow("dropped mid-stream")
        << int(F::Drop)
        << QStringLiteral("La centrale 127.0.0.1 a fermé la connexion avant la fin de la liste.");
    QTest::newRow("CRC") << int(F::Crc)
                         << QStringLiteral("La liste reçue de la centrale est altérée (somme de "
                                           "contrôle fausse).");
    QTest::newRow("too long") << int(F::TooLong)
                              << QStringLiteral("La liste annoncée par la centrale est trop longue "
                                                "(1048577 octets, 1 Mio au plus).");
    QTest::newRow("huge size") << int(F::HugeSize)
                               << QStringLiteral("La liste annoncée par la centrale est trop "
                                                 "grande (16777217 octets une fois décompressée, "
                                                 "16 Mio au plus).");
    QTest::newRow("bad zlib") << int(F::BadZlib) << inflate;
    QTest::newRow("bomb") << int(F::Bomb) << inflate;
    QTest::newRow("not a list") << int(F::NotAList)
                                << QStringLiteral("La réponse de la centrale n'est pas une liste "
                                                  "de locomotives.");
    QTest::newRow("long line") << int(F::LongLine)
                               << QStringLiteral("La liste de la centrale a une ligne trop longue "
                                                 "(ligne %2).");
    QTest::newRow("not UTF-8") << int(F::NotUtf8)
                               << QStringLiteral("La liste de la centrale n'est pas un texte UTF-8 "
                                                 "valide (ligne %2).");
    QTest::newRow("empty") << int(F::Empty)
                           << QStringLiteral("La liste de la centrale ne contient aucune "
                                             "locomotive.");
    // A unit that keeps no list: no list came, and the window drives by address as before.
    QTest::newRow("no answer") << int(F::Silent)
                               << QStringLiteral("Aucune liste n'est venue : la centrale n'a pas "
                                                 "commencé l'envoi de la liste (rien en 5 s).");
}

void TestPicker::faults() {
    // Each fault: its French line in the window, nothing chosen, nothing sent, no box, and the
    // window drives on; the list of before (here: none) stays.
    QFETCH(int, fault);
    QFETCH(QString, line);
    ListLog log;
    FormFixture f(serving(log, sim::ListFault(fault)));
    QVERIFY(f.selectLoco(Dcc, 3));
    const QStringList before = stateOf(f.form);
    f.key(Qt::Key_F2);
    LocomotivePicker& p = *f.form.Picker();
    QVERIFY(listShown(f, 2 * TimeoutMs));
    const int lines = static_cast<int>(QByteArray::fromStdString(sim::BuiltInLocos()).count('\n'));
    if (line.contains(u"%1"))
        line = line.arg(f.sim.listPort());
    if (line.contains(u"%2"))
        line = line.arg(lines + (sim::ListFault(fault) == sim::ListFault::NotUtf8 ? 2 : 1));
    QCOMPARE(statusOf(p), line);
    QVERIFY(!f.form.Session().Fetched());
    QCOMPARE(modelOf(p).rowCount(), 0);
    QVERIFY(p.isVisible());
    pickerKey(p, Qt::Key_Return);
    QVERIFY(p.isVisible());
    QCOMPARE(f.takeReceived(), QStringList());
    QVERIFY(f.boxes.empty());
    pickerKey(p, Qt::Key_Escape);
    QVERIFY(mainActiveAgain(f));
    QCOMPARE(stateOf(f.form), before);
    f.key(Qt::Key_Plus, Qt::KeypadModifier);
    QCOMPARE(f.takeReceived(), QStringList{speedSet(0xC003, 10)});
    // The controller's D-pad does nothing without a list.
    f.form.ChooseListedNeighbour(1);
    QCOMPARE(f.takeReceived(), QStringList());
}

void TestPicker::drivingWhileFetching() {
    // The unit stops mid-stream: while the picker waits, the window drives and follows the
    // reports; the fault is told after the idle time.
    ListLog log;
    FormFixture f(serving(log, sim::ListFault::Stall));
    QVERIFY(f.selectLoco(Dcc, 3));
    f.key(Qt::Key_F2);
    LocomotivePicker& p = *f.form.Picker();
    QVERIFY(f.form.Session().Fetching());
    QTRY_VERIFY(log.count("request for loks") == 1);
    QVERIFY(f.form.Session().Fetching());
    // The window says the list is coming (the unit sent half of it and waits).
    QCOMPARE(statusOf(p), QStringLiteral("Lecture de la liste…"));
    // Back to the main window while it waits.
    pickerKey(p, Qt::Key_Escape);
    QVERIFY(mainActiveAgain(f));
    f.key(Qt::Key_Plus, Qt::KeypadModifier);
    f.sim.driveFunction(0xC003, 4, true);
    QTRY_VERIFY(f.form.cbFxx[4]->isChecked());
    QVERIFY(f.form.Session().Fetching());
    QCOMPARE(f.takeReceived(), (QStringList{speedSet(0xC003, 10), functionSet(0xC003, 4, true)}));
    QVERIFY(listShown(f, 3 * TimeoutMs));
    QCOMPARE(statusOf(p),
             QStringLiteral("Lecture de la liste arrêtée : la liste n'avance plus depuis 5 s."));
    QVERIFY(f.boxes.empty());
}

void TestPicker::failedRefreshKeepsTheList() {
    // "Actualiser" that fails: its line, and the list of before stays to choose from.
    ListLog log;
    FormFixture f(serving(log));
    QVERIFY(f.discover());
    f.key(Qt::Key_F2);
    LocomotivePicker& p = *f.form.Picker();
    QVERIFY(listShown(f));
    QCOMPARE(modelOf(p).rowCount(), 10);
    f.sim.setListFault(sim::ListFault::Crc);
    QTest::mouseClick(refreshOf(p), Qt::LeftButton);
    QVERIFY(f.form.Session().Fetching());
    QVERIFY(listShown(f));
    QCOMPARE(log.count("request for loks"), 2);
    QCOMPARE(statusOf(p), QStringLiteral("La liste reçue de la centrale est altérée (somme de "
                                         "contrôle fausse)."));
    QVERIFY(f.form.Session().Fetched());
    QCOMPARE(modelOf(p).rowCount(), 10);
    searchOf(p)->setFocus();
    typeIn(p, QStringLiteral("regio"));
    pickerKey(p, Qt::Key_Return);
    QVERIFY(mainActiveAgain(f));
    QCOMPARE(f.takeReceived(), acceptQueries(0xC37E, 28));
}

void TestPicker::changeOfUnit_data() {
    QTest::addColumn<bool>("typed");
    QTest::newRow("Auto checked again, another unit found") << false;
    QTest::newRow("another address typed") << true;
}

void TestPicker::changeOfUnit() {
    // The list belongs to the unit it came from: after a change of unit nothing of it is shown,
    // named or chosen, and F2 asks the new unit (here: nothing listens at 127.0.0.2).
    QFETCH(bool, typed);
    if (!typed && BindsOtherLoopbackAsAny())
        QSKIP(WineBindsOtherLoopback); // the other unit's frames would come from 127.0.0.1
    ListLog log;
    FormFixture f(serving(log));
    TMainForm& w = f.form;
    QVERIFY(f.selectLoco(Dcc, 894));
    f.key(Qt::Key_F2);
    LocomotivePicker& p = *w.Picker();
    QVERIFY(listShown(f));
    QCOMPARE(modelOf(p).rowCount(), 10);
    pickerKey(p, Qt::Key_Escape);
    QVERIFY(mainActiveAgain(f));
    QVERIFY(w.ListedLocomotive());
    QCOMPARE(listed(w.edAddr), QStringLiteral("Régionale Z 51500"));

    if (typed) {
        f.click(w.cbCS2IP); // "Auto" off: the field can be entered
        f.click(w.EdCS2IP);
        w.EdCS2IP->clear();
        f.type(QStringLiteral("127.0.0.2"));
        f.key(Qt::Key_Tab);
    } else {
        f.click(w.cbCS2IP);
        f.click(w.cbCS2IP); // "Auto" on again: the address goes, the next sender is the unit
        QVERIFY(w.Session().Locomotives().empty());
        f.sendFrom(OtherLoopback, {0x00, 0x30, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        QTRY_VERIFY(w.CS2_IP_Got());
    }
    QCOMPARE(w.CS2_IP(), QStringLiteral("127.0.0.2"));
    QCOMPARE(w.Session().Host(), QStringLiteral("127.0.0.2"));
    QVERIFY(w.Session().Locomotives().empty());
    QVERIFY(!w.Session().Fetched());
    QCOMPARE(modelOf(p).rowCount(), 0);
    // The address typed before names nothing now.
    const std::size_t sent = f.sim.receivedCount();
    f.click(w.rgProtocol->Item(Dcc));
    f.click(w.edAddr);
    f.type(QStringLiteral("894"));
    f.key(Qt::Key_Tab);
    QTRY_VERIFY(w.AddrValid());
    QCOMPARE(w.ListedLocomotive(), nullptr);
    QCOMPARE(listed(w.edAddr), QString());
    QCOMPARE(listed(w.cbFxx[0]), QString());
    // The D-pad has no list to step through.
    const std::uint16_t addr = w.Addr();
    w.ChooseListedNeighbour(1);
    QCOMPARE(w.Addr(), addr);
    // F2: the new unit is asked, the old one is not.
    f.key(Qt::Key_F2);
    QVERIFY(listShown(f));
    QCOMPARE(statusOf(p), QStringLiteral("La centrale 127.0.0.2 refuse la connexion sur le port "
                                         "TCP %1.")
                              .arg(f.sim.listPort()));
    QCOMPARE(log.count("request for loks"), 1);
    QCOMPARE(modelOf(p).rowCount(), 0);
    // Nothing went to the old unit since the change.
    QCOMPARE(f.sim.receivedCount(), sent);
    QVERIFY(f.boxes.empty());
}

void TestPicker::changeOfUnitCancelsTheFetch() {
    // A list on its way from the old unit is cancelled by the change, and never lands.
    ListLog log;
    FormFixture f(serving(log, sim::ListFault::Stall));
    TMainForm& w = f.form;
    QVERIFY(f.discover());
    f.key(Qt::Key_F2);
    LocomotivePicker& p = *w.Picker();
    QTRY_COMPARE(log.count("request for loks"), 1);
    QVERIFY(w.Session().Fetching());
    pickerKey(p, Qt::Key_Escape);
    QVERIFY(mainActiveAgain(f));
    f.click(w.cbCS2IP);
    f.click(w.EdCS2IP);
    w.EdCS2IP->clear();
    f.type(QStringLiteral("127.0.0.2"));
    f.key(Qt::Key_Tab);
    QCOMPARE(w.Session().Host(), QStringLiteral("127.0.0.2"));
    QVERIFY(!w.Session().Fetching());
    // The connection to the old unit is closed at once, long before the stall's idle time.
    QTRY_COMPARE_WITH_TIMEOUT(log.count("connection closed"), 1, 2000);
    QCOMPARE(statusOf(p),
             QStringLiteral("La liste de la centrale 127.0.0.2 n'est pas encore lue."));
    QVERIFY(!w.Session().Fetched());
    QVERIFY(f.boxes.empty());
}

void TestPicker::namesAreText() {
    // A name with markup in it shows as it is written, in the lines and in the status line.
    FormFixture f;
    QVERIFY(f.discover());
    LocomotivePicker& p = pickerWith(f, ListOf("[lokomotive]\n"
                                               "lokomotive\n"
                                               " .name=Köf <b>II</b> & <i>x</i>\n"
                                               " .uid=0x805\n"
                                               " .typ=sx1\n"));
    QVERIFY(openPicker(f));
    const QString name = QStringLiteral("Köf <b>II</b> & <i>x</i>");
    QCOMPARE(shownNames(p), QStringList{name});
    pickerKey(p, Qt::Key_Return);
    auto* status = p.findChild<QLabel*>(QStringLiteral("lbListStatus"));
    QCOMPARE(status->textFormat(), Qt::PlainText);
    QCOMPARE(status->text(), QStringLiteral("« %1 » ne peut pas être choisie : Ce programme ne "
                                            "pilote pas le protocole sx1.")
                                 .arg(name));
}

void TestPicker::greyedLinesSayWhy_data() {
    QTest::addColumn<QByteArray>("entry"); // .uid and .typ
    QTest::addColumn<QString>("protocol"); // the Protocol column
    QTest::addColumn<QString>("why");
    QTest::newRow("a protocol not driven") << QByteArray(" .uid=0x805\n .typ=sx1\n") << "sx1"
                                           << "Ce programme ne pilote pas le protocole sx1.";
    QTest::newRow("MM2 above its range")
        << QByteArray(" .uid=0x100\n .typ=mm2_dil8\n") << "MM2"
        << "L'UID 0x100 est hors de la plage des adresses MM2 (1 à 255).";
    QTest::newRow("the newer units' MM2, address 0")
        << QByteArray(" .uid=0x0\n .typ=mm_prg\n") << "MM2"
        << "L'UID 0x0 est hors de la plage des adresses MM2 (1 à 255).";
    QTest::newRow("mfx in the DCC range")
        << QByteArray(" .uid=0xc003\n .typ=mfx\n") << "mfx"
        << "L'UID 0xc003 est hors de la plage des adresses mfx (1 à 16383).";
}

void TestPicker::greyedLinesSayWhy() {
    QFETCH(QByteArray, entry);
    QFETCH(QString, protocol);
    QFETCH(QString, why);
    FormFixture f;
    QVERIFY(f.discover());
    LocomotivePicker& p = pickerWith(f, ListOf("[lokomotive]\nlokomotive\n .name=Grise\n" + entry));
    QVERIFY(openPicker(f));
    const QAbstractItemModel& m = modelOf(p);
    QCOMPARE(m.data(m.index(0, LocomotiveListModel::Protocol), Qt::DisplayRole).toString(),
             protocol);
    QCOMPARE(m.data(m.index(0, LocomotiveListModel::Address), Qt::DisplayRole), QVariant());
    QVERIFY(!(m.flags(m.index(0, 0)) & Qt::ItemIsEnabled));
    QCOMPARE(m.data(m.index(0, 0), Qt::ToolTipRole).toString(), why);
    pickerKey(p, Qt::Key_Return);
    QVERIFY(p.isVisible());
    QCOMPARE(statusOf(p), QStringLiteral("« Grise » ne peut pas être choisie : %1").arg(why));
    QCOMPARE(f.takeReceived(), QStringList());
}

int main(int argc, char** argv) {
    return velloran::test::RunWidgetTest<TestPicker>(argc, argv);
}
#include "tst_picker.moc"
