// SPDX-License-Identifier: GPL-3.0-or-later
// Selecting a locomotive: the protocol, the address field's key filter, the queries that
// accepting an address sends, and deselection, against the simulated unit over loopback UDP.
#include "FormFixture.h"
#include "ListText.h"
#include "LocomotiveSession.h"
#include "Shortcuts.h"

#include <QApplication>
#include <QTest>

using namespace velloran;
using namespace velloran::test;

Q_DECLARE_METATYPE(velloran::test::Protocol)

namespace {
// Selects the protocol by a click on its item (nothing when it is already selected), then
// clicks into the address field.
void chooseProtocol(FormFixture& f, Protocol protocol) {
    f.click(f.form.rgProtocol->Item(protocol));
    QCOMPARE(f.form.rgProtocol->ItemIndex(), static_cast<int>(protocol));
    f.click(f.form.edAddr);
}

// One locomotive of each protocol as the unit lists it, in the newer units' form: F16 to F31
// under .funktionen_2, an unused slot with a number only, a momentary function (bit 7).
constexpr char ListedText[] = R"([lokomotive]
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
 .funktionen
 ..nr=2
 ..typ=138
 .funktionen_2
 ..nr=16
 .funktionen_2
 ..nr=17
 ..typ=139
 .funktionen_2
 ..nr=20
 ..typ=23
 ..wert=0
lokomotive
 .name=Motorola
 .uid=0x19
 .typ=mm_prg
 .funktionen
 ..typ=1
 .funktionen
 ..nr=5
 ..typ=5
 .funktionen
 ..nr=8
 ..typ=10
lokomotive
 .name=Diesel DCC
 .uid=0xc003
 .adresse=0x3
 .typ=dcc
 .funktionen
 ..nr=2
 ..typ=10
 .funktionen
 ..nr=20
 ..typ=5
 .funktionen_2
 ..nr=29
 ..typ=140
 .funktionen_2
 ..nr=31
 ..typ=43
)";

QList<int> numbers(std::initializer_list<int> n) {
    return QList<int>(n);
}

// The key of function n's place on a US keyboard, pressed and released with its scan code.
void functionKey(FormFixture& f, int function) {
    static const char rows[] = "1234567890QWERTYUIOPASDFGHJKL;";
    const int scan = FunctionScanCode(function);
    const int index = scan <= 11 ? scan - 2 : scan <= 25 ? 10 + scan - 16 : 20 + scan - 30;
    const char c = scan == 44 ? 'Z' : rows[index];
    f.keyAt(scan, c, QString(QChar(c)).toLower());
}

bool locomotiveGroup(const TMainForm& w, bool on, int maxFunction) {
    for (QWidget* c :
         {static_cast<QWidget*>(w.tbSpeed), static_cast<QWidget*>(w.edSpeed),
          static_cast<QWidget*>(w.buReverse), static_cast<QWidget*>(w.buDirectionReverse),
          static_cast<QWidget*>(w.buForward)})
        if (c->isEnabled() != on)
            return false;
    for (int n = 0; n < 32; ++n)
        if (w.cbFxx[static_cast<std::size_t>(n)]->isEnabled() != (on && n <= maxFunction))
            return false;
    return true;
}
} // namespace

class TestMainFormSelection : public QObject {
    Q_OBJECT
private slots:
    void accept_data();
    void accept();
    void keyFilter_data();
    void keyFilter();
    void keyFilterIgnoresSelection();
    void leaveInvalid_data();
    void leaveInvalid();
    void invalidKeepsTheFocus();
    void leaveByClick_data();
    void leaveByClick();
    void enterEvaluatesTwice();
    void enterOnInvalid();
    void protocolChangeDeselects();
    void switchClearsHigherFunctions();
    void listedFunctions_data();
    void listedFunctions();
    void listedBoxKeepsItsMark();
    void listArrivesAndGoesWhileSelected();
};

void TestMainFormSelection::accept_data() {
    QTest::addColumn<Protocol>("protocol");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("uid");
    QTest::addColumn<int>("maxFunction");
    QTest::newRow("DCC 3") << Dcc << "3" << 0xC003 << 28;
    QTest::newRow("DCC 16383") << Dcc << "16383" << 0xFFFF << 28;
    QTest::newRow("MM2 1") << Mm2 << "1" << 0x0001 << 4;
    QTest::newRow("MM2 25") << Mm2 << "25" << 0x0019 << 4;
    QTest::newRow("MM2 255") << Mm2 << "255" << 0x00FF << 4;
    QTest::newRow("mfx 1") << Mfx << "1" << 0x4001 << 15;
    QTest::newRow("mfx 16383") << Mfx << "16383" << 0x7FFF << 15;
    QTest::newRow("leading zeros") << Dcc << "0003" << 0xC003 << 28;
}

void TestMainFormSelection::accept() {
    QFETCH(Protocol, protocol);
    QFETCH(QString, address);
    QFETCH(int, uid);
    QFETCH(int, maxFunction);
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(f.discover());
    // Marks left from before are cleared above the protocol's functions, all but F31 on here.
    for (int n = 0; n < 31; ++n)
        w.cbFxx[static_cast<std::size_t>(n)]->SetChecked(n > maxFunction);
    f.takeReceived();

    chooseProtocol(f, protocol);
    QCOMPARE(QApplication::focusWidget(), w.edAddr);
    f.type(address);
    QCOMPARE(w.edAddr->text(), address);
    f.key(Qt::Key_Tab);

    const auto id = static_cast<std::uint16_t>(uid);
    QStringList expected = acceptQueries(id, maxFunction);
    for (int n = maxFunction + 1; n < 31; ++n)
        expected << functionSet(id, n, false);
    QCOMPARE(f.takeReceived(), expected);
    QVERIFY(w.AddrValid());
    QCOMPARE(w.Addr(), uid);
    QCOMPARE(w.AddrHi(), uid >> 8);
    QCOMPARE(w.AddrLo(), uid & 0xFF);
    QVERIFY(locomotiveGroup(w, true, maxFunction));
    for (int n = maxFunction + 1; n < 32; ++n)
        QVERIFY(!w.cbFxx[static_cast<std::size_t>(n)]->isChecked());
    QCOMPARE(QApplication::focusWidget(), w.buStop);
}

void TestMainFormSelection::keyFilter_data() {
    QTest::addColumn<Protocol>("protocol");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::newRow("MM2 256 refused") << Mm2 << "256"
                                     << "25";
    QTest::newRow("MM2 255 then more") << Mm2 << "2550"
                                       << "255";
    QTest::newRow("MM2 zero") << Mm2 << "0"
                              << "0";
    QTest::newRow("DCC sixth digit") << Dcc << "163839"
                                     << "16383";
    QTest::newRow("DCC 16384 refused") << Dcc << "16384"
                                       << "1638";
    QTest::newRow("mfx 99999 refused") << Mfx << "99999"
                                       << "9999";
    QTest::newRow("letters and signs") << Dcc << "1a+-x.2 3"
                                       << "123";
    QTest::newRow("zeros pad") << Mm2 << "000255"
                               << "000255";
}

void TestMainFormSelection::keyFilter() {
    QFETCH(Protocol, protocol);
    QFETCH(QString, keys);
    QFETCH(QString, text);
    FormFixture f;
    QVERIFY(f.discover());
    chooseProtocol(f, protocol);
    f.type(keys);
    QCOMPARE(f.form.edAddr->text(), text);
    QCOMPARE(f.takeReceived(), QStringList());
    // Backspace passes the filter.
    f.key(Qt::Key_Backspace);
    QCOMPARE(f.form.edAddr->text(), text.chopped(1));
}

void TestMainFormSelection::keyFilterIgnoresSelection() {
    // The filter tests the text with the digit appended at its end, wherever the caret is and
    // whatever is selected.
    FormFixture f;
    QVERIFY(f.discover());
    chooseProtocol(f, Mm2);
    f.type(QStringLiteral("25"));
    f.form.edAddr->selectAll();
    f.type(QStringLiteral("6")); // "256": refused, although "6" would replace the selection
    QCOMPARE(f.form.edAddr->text(), QStringLiteral("25"));
    f.type(QStringLiteral("1")); // "251": accepted, and replaces the selection
    QCOMPARE(f.form.edAddr->text(), QStringLiteral("1"));
    f.key(Qt::Key_Home);
    f.type(QStringLiteral("9")); // "19" is tested, "91" results
    QCOMPARE(f.form.edAddr->text(), QStringLiteral("91"));
    QCOMPARE(f.takeReceived(), QStringList());
}

void TestMainFormSelection::leaveInvalid_data() {
    QTest::addColumn<Protocol>("protocol");
    QTest::addColumn<QString>("text"); // typed or pasted
    QTest::addColumn<int>("uid");      // 0: deselected
    QTest::newRow("MM2 0") << Mm2 << "0" << 0;
    QTest::newRow("empty") << Dcc << "" << 0;
    QTest::newRow("pasted MM2 256") << Mm2 << "256" << 0;
    QTest::newRow("pasted DCC 16384") << Dcc << "16384" << 0;
    QTest::newRow("pasted negative") << Dcc << "-5" << 0;
    QTest::newRow("pasted junk") << Dcc << "abc" << 0;
    QTest::newRow("pasted trailing blank") << Dcc << "7 " << 0;
    QTest::newRow("pasted leading blank") << Dcc << " 7" << 0xC007;
    QTest::newRow("pasted hexadecimal") << Mfx << "$1F" << 0x401F;
    QTest::newRow("pasted plus") << Mm2 << "+9" << 0x0009;
}

void TestMainFormSelection::leaveInvalid() {
    QFETCH(Protocol, protocol);
    QFETCH(QString, text);
    QFETCH(int, uid);
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(f.selectLoco(Dcc, 40));
    chooseProtocol(f, protocol);
    w.edAddr->setText(text); // pasted: not filtered
    f.key(Qt::Key_Tab);
    if (uid) {
        QCOMPARE(f.takeReceived(),
                 acceptQueries(static_cast<std::uint16_t>(uid), protocol == Mm2   ? 4
                                                                : protocol == Dcc ? 28
                                                                                  : 15));
        QCOMPARE(w.Addr(), uid);
        return;
    }
    QCOMPARE(f.takeReceived(), QStringList());
    QVERIFY(!w.AddrValid());
    QCOMPARE(w.Addr(), 0);
    QCOMPARE(w.edAddr->text(), QString());
    QCOMPARE(QApplication::focusWidget(), w.edAddr);
    QVERIFY(locomotiveGroup(w, false, 31));
    // The previous locomotive's bytes stay.
    QCOMPARE(w.AddrHi(), 0xC0);
    QCOMPARE(w.AddrLo(), 40);
}

void TestMainFormSelection::invalidKeepsTheFocus() {
    // Until a valid address is typed, clicks elsewhere are dropped; F6 still changes the
    // protocol.
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(f.discover());
    chooseProtocol(f, Mm2);
    f.type(QStringLiteral("0"));
    for (QWidget* target : {static_cast<QWidget*>(w.buGO), static_cast<QWidget*>(w.buStop),
                            static_cast<QWidget*>(w.rgProtocol->Item(2))}) {
        f.click(target);
        QCOMPARE(QApplication::focusWidget(), w.edAddr);
        QCOMPARE(w.edAddr->text(), QString());
    }
    QCOMPARE(w.rgProtocol->ItemIndex(), 0);
    QCOMPARE(f.takeReceived(), QStringList());
    f.key(Qt::Key_F6);
    QCOMPARE(w.rgProtocol->ItemIndex(), 1);
    QCOMPARE(QApplication::focusWidget(), w.edAddr);
    f.type(QStringLiteral("300"));
    f.click(w.buGO); // leaves the field: DCC 300 accepted; the press is dropped
    QCOMPARE(f.takeReceived(), acceptQueries(0xC12C, 28));
    QCOMPARE(QApplication::focusWidget(), w.buStop);
}

void TestMainFormSelection::enterEvaluatesTwice() {
    FormFixture f;
    QVERIFY(f.discover());
    chooseProtocol(f, Dcc);
    f.type(QStringLiteral("3"));
    f.key(Qt::Key_Return);
    QCOMPARE(f.takeReceived(), acceptQueries(0xC003, 28) + acceptQueries(0xC003, 28));
    QCOMPARE(QApplication::focusWidget(), f.form.buStop);
    QCOMPARE(f.form.edAddr->text(), QStringLiteral("3"));
    QVERIFY(f.form.AddrValid());

    // With the layout reported stopped the focus goes to GO.
    f.sim.reportPower(false);
    QVERIFY(f.settle());
    f.click(f.form.edAddr);
    f.type(QStringLiteral("4"));
    f.key(Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(f.takeReceived(), acceptQueries(0xC004, 28) + acceptQueries(0xC004, 28));
    QCOMPARE(QApplication::focusWidget(), f.form.buGO);
}

void TestMainFormSelection::leaveByClick_data() {
    // A click on another control leaves the field; the press stands only when accepting the
    // address moved the focus to that control.
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("stopped");      // the unit reported "Stop": the focus goes to GO
    QTest::addColumn<QStringList>("after"); // sent after the queries
    QTest::addColumn<QString>("focus");
    QTest::newRow("GO, dropped") << "buGO" << false << QStringList() << "buStop";
    QTest::newRow("STOP, clicked") << "buStop" << false << QStringList{hexOf(FrameStop)} << "buGO";
    QTest::newRow("GO while stopped, clicked")
        << "buGO" << true << QStringList{hexOf(FrameGo)} << "buStop";
    QTest::newRow("STOP while stopped, dropped") << "buStop" << true << QStringList() << "buGO";
}

void TestMainFormSelection::leaveByClick() {
    QFETCH(QString, target);
    QFETCH(bool, stopped);
    QFETCH(QStringList, after);
    QFETCH(QString, focus);
    FormFixture f;
    QVERIFY(f.discover());
    if (stopped)
        f.sim.reportPower(false);
    QVERIFY(f.settle());
    chooseProtocol(f, Dcc);
    f.type(QStringLiteral("3"));
    f.click(f.form.findChild<QWidget*>(target));
    QCOMPARE(f.takeReceived(), acceptQueries(0xC003, 28) + after);
    QCOMPARE(QApplication::focusWidget(), f.form.findChild<QWidget*>(focus));
}

void TestMainFormSelection::enterOnInvalid() {
    FormFixture f;
    QVERIFY(f.discover());
    chooseProtocol(f, Mm2);
    f.type(QStringLiteral("0"));
    f.key(Qt::Key_Return);
    QCOMPARE(f.form.edAddr->text(), QString());
    QCOMPARE(QApplication::focusWidget(), f.form.edAddr);
    QVERIFY(!f.form.AddrValid());
    f.type(QStringLiteral("12"));
    f.key(Qt::Key_Return);
    QCOMPARE(f.takeReceived(), acceptQueries(12, 4) + acceptQueries(12, 4));
}

void TestMainFormSelection::protocolChangeDeselects() {
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(f.selectLoco(Dcc, 3));
    f.click(w.rgProtocol->Item(1)); // the selected one: nothing
    QVERIFY(w.AddrValid());
    QCOMPARE(QApplication::focusWidget(), w.rgProtocol->Item(1));
    f.click(w.rgProtocol->Item(2));
    QCOMPARE(w.rgProtocol->ItemIndex(), 2);
    QVERIFY(!w.AddrValid());
    QCOMPARE(w.Addr(), 0);
    QCOMPARE(w.edAddr->text(), QString());
    QCOMPARE(QApplication::focusWidget(), w.edAddr);
    QVERIFY(locomotiveGroup(w, false, 31));
    QCOMPARE(f.takeReceived(), QStringList());
    // Reports are matched against Addr: the old locomotive's are no longer applied.
    f.sim.driveSpeed(0xC003, 500);
    QVERIFY(f.settle());
    QCOMPARE(w.edSpeed->text(), QStringLiteral("0"));
}

void TestMainFormSelection::switchClearsHigherFunctions() {
    // DCC 3 with F20 on, then MM2 25: clearing F20 sends F20 off to the MM2 locomotive.
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(f.selectLoco(Dcc, 3));
    f.click(w.cbFxx[20]);
    QCOMPARE(f.takeReceived(), QStringList{functionSet(0xC003, 20, true)});
    QVERIFY(w.cbFxx[20]->isChecked());

    chooseProtocol(f, Mm2);
    f.type(QStringLiteral("25"));
    f.key(Qt::Key_Tab);
    QCOMPARE(f.takeReceived(), acceptQueries(0x0019, 4) << functionSet(0x0019, 20, false));
    QVERIFY(!w.cbFxx[20]->isChecked());
    QVERIFY(f.sim.loco(0xC003).functions[20]);
    QVERIFY(!f.sim.loco(0x0019).functions[20]);
}

void TestMainFormSelection::listedFunctions_data() {
    QTest::addColumn<bool>("withList");
    QTest::addColumn<Protocol>("protocol");
    QTest::addColumn<int>("address");
    // The functions the list names above the protocol's range, in number order.
    QTest::addColumn<QList<int>>("beyond");
    QTest::newRow("mfx listed: F17 and F20, not the unused F16")
        << true << Mfx << 10 << numbers({17, 20});
    QTest::newRow("mfx not listed") << true << Mfx << 11 << numbers({});
    QTest::newRow("mfx without the list") << false << Mfx << 10 << numbers({});
    QTest::newRow("MM2 listed: F5 and F8") << true << Mm2 << 25 << numbers({5, 8});
    QTest::newRow("MM2 without the list") << false << Mm2 << 25 << numbers({});
    QTest::newRow("DCC listed: F29 and F31, F2 and F20 in range")
        << true << Dcc << 3 << numbers({29, 31});
    QTest::newRow("DCC not listed") << true << Dcc << 4 << numbers({});
}

void TestMainFormSelection::listedFunctions() {
    // The boxes that come on and the queries that go out: the protocol's own sequence first,
    // its boxes above the range cleared as before but for the listed ones, then the queries of
    // the listed ones.
    QFETCH(bool, withList);
    QFETCH(Protocol, protocol);
    QFETCH(int, address);
    QFETCH(QList<int>, beyond);
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(f.discover());
    if (withList)
        w.Session().SetLocomotives(ListOf(ListedText));
    const int maxFunction = DecoderProtocols[protocol].maxFunction;
    // Marks left from before on every box above the range that the list does not name.
    for (int n = maxFunction + 1; n < 32; ++n)
        w.cbFxx[static_cast<std::size_t>(n)]->SetChecked(!beyond.contains(n));
    f.takeReceived();

    chooseProtocol(f, protocol);
    f.type(QString::number(address));
    f.key(Qt::Key_Tab);

    const std::uint16_t uid = uidOf(protocol, address);
    QStringList expected = acceptQueries(uid, maxFunction);
    for (int n = maxFunction + 1; n < 32; ++n)
        if (!beyond.contains(n))
            expected << functionSet(uid, n, false);
    for (int n : beyond)
        expected << functionQuery(uid, n);
    QCOMPARE(f.takeReceived(), expected);
    for (int n = 0; n < 32; ++n) {
        const bool offered = n <= maxFunction || beyond.contains(n);
        QVERIFY2(w.cbFxx[static_cast<std::size_t>(n)]->isEnabled() == offered,
                 qPrintable(QStringLiteral("F%1").arg(n)));
    }
    QCOMPARE(w.ListedLocomotive() != nullptr,
             withList && (address == 10 || address == 25 || (protocol == Dcc && address == 3)));

    // A listed function beyond the range is switched as any other: its key, its box.
    if (!beyond.isEmpty()) {
        const int n = beyond.last();
        f.click(w.cbFxx[static_cast<std::size_t>(n)]);
        QCOMPARE(f.takeReceived(), QStringList{functionSet(uid, n, true)});
        functionKey(f, n);
        QCOMPARE(f.takeReceived(),
                 (QStringList{functionSet(uid, n, false), functionSet(uid, n, false)}));
    }
}

void TestMainFormSelection::listedBoxKeepsItsMark() {
    // DCC 3 with F20 on, then the listed mfx 10 that names F20: the box is offered, so it is not
    // cleared; its query goes out after the protocol's own, and the unit's answer (off) clears
    // it, which sends that state back once, as for any box the unit's answer changes.
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(f.discover());
    w.Session().SetLocomotives(ListOf(ListedText));
    QVERIFY(f.selectLoco(Dcc, 3));
    f.click(w.cbFxx[20]);
    QCOMPARE(f.takeReceived(), QStringList{functionSet(0xC003, 20, true)});

    chooseProtocol(f, Mfx);
    f.type(QStringLiteral("10"));
    f.key(Qt::Key_Tab);
    QStringList expected = acceptQueries(0x400A, 15);
    expected << functionQuery(0x400A, 17) << functionQuery(0x400A, 20)
             << functionSet(0x400A, 20, false);
    QCOMPARE(f.takeReceived(), expected);
    QVERIFY(!w.cbFxx[20]->isChecked());
    QVERIFY(w.cbFxx[20]->isEnabled());
    QVERIFY(f.sim.loco(0xC003).functions[20]);
}

void TestMainFormSelection::listArrivesAndGoesWhileSelected() {
    // mfx 10 selected before the list comes: F17 and F20 come on with it and are queried; the
    // list dropped with its unit, they go off again without a frame.
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(f.selectLoco(Mfx, 10));
    QVERIFY(!w.cbFxx[17]->isEnabled());
    w.Session().SetLocomotives(ListOf(ListedText));
    QCOMPARE(f.takeReceived(), (QStringList{functionQuery(0x400A, 17), functionQuery(0x400A, 20)}));
    QVERIFY(w.cbFxx[17]->isEnabled());
    QVERIFY(w.cbFxx[20]->isEnabled());
    f.sim.driveFunction(0x400A, 17, true);
    QTRY_VERIFY(w.cbFxx[17]->isChecked());
    f.takeReceived();

    // Another unit: its list is not this one.
    w.Session().SetHost(QStringLiteral("127.0.0.2"));
    QCOMPARE(f.takeReceived(), QStringList());
    QVERIFY(!w.cbFxx[17]->isEnabled());
    QVERIFY(!w.cbFxx[20]->isEnabled());
    QVERIFY(w.cbFxx[15]->isEnabled());
    QVERIFY(w.AddrValid());
    functionKey(f, 17);
    QCOMPARE(f.takeReceived(), QStringList());
}

QTEST_MAIN(TestMainFormSelection)
#include "tst_mainform_selection.moc"
