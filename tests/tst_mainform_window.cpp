// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as it starts: every control's place, caption and state, the state fields, the
// locked window before the central unit is known, and the choice between GO and STOP.
#include "FormFixture.h"

#include <QApplication>
#include <QTest>

using namespace velloran;
using namespace velloran::test;

// Checks the main window through a real TMainForm held by a FormFixture, which each test function
// builds anew, so no state passes from one test or data row to the next. The first tests compare
// the untouched window with fixed values: geometry, captions, enabled flags, fonts and state
// fields. The later ones act on it with keys, clicks or reports from the fixture's simulated unit,
// then look at where the focus went. The two functions ending in _data fill the tables that Qt
// Test feeds, row by row, to the test of the same name.
class TestMainFormWindow : public QObject {
    Q_OBJECT
private slots:
    void controls_data();
    void controls();
    void functionBoxes();
    void startState();
    void looks();
    void tabOrder();
    void clicksBeforeAddressDoNothing();
    void focusPowerButton_data();
    void focusPowerButton();
};

// The row name repeats the object name, so a failure names the control. Rectangles are relative to
// the form. The function boxes are left to functionBoxes(), which computes their places, and the
// place of lbStatus to startState().
void TestMainFormWindow::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption"); // text, caption or group title
    QTest::addColumn<bool>("enabled");

    QTest::newRow("lbCS2IP") << "lbCS2IP" << QRect(24, 12, 36, 13) << "IP CS2:" << true;
    QTest::newRow("EdCS2IP") << "EdCS2IP" << QRect(66, 8, 97, 21) << "192.168.0.0" << false;
    QTest::newRow("cbCS2IP") << "cbCS2IP" << QRect(169, 10, 44, 17) << "Auto" << true;
    QTest::newRow("imStatus") << "imStatus" << QRect(232, 13, 16, 16) << "" << true;
    QTest::newRow("rgProtocol") << "rgProtocol" << QRect(18, 35, 145, 33) << "Protocole" << false;
    QTest::newRow("edAddr") << "edAddr" << QRect(185, 48, 98, 41) << "" << false;
    QTest::newRow("tbSpeed") << "tbSpeed" << QRect(40, 108, 49, 166) << "" << false;
    QTest::newRow("edSpeed") << "edSpeed" << QRect(40, 280, 49, 21) << "0" << false;
    QTest::newRow("buReverse") << "buReverse" << QRect(18, 311, 23, 25) << "<" << false;
    QTest::newRow("buDirectionReverse")
        << "buDirectionReverse" << QRect(47, 311, 34, 25) << "<|>" << false;
    QTest::newRow("buForward") << "buForward" << QRect(87, 311, 26, 25) << ">" << false;
    QTest::newRow("buGO") << "buGO" << QRect(152, 311, 65, 25) << "G O" << false;
    QTest::newRow("buStop") << "buStop" << QRect(242, 311, 65, 25) << "S T O P" << false;
}

namespace {
// Tries one widget class after another and returns the text of the first that fits. A widget of
// none of these classes gives a null string, which QCOMPARE treats as equal to the "" in the
// table.
QString captionOf(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* group = qobject_cast<QGroupBox*>(w))
        return group->title();
    return {};
}
} // namespace

void TestMainFormWindow::controls() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(bool, enabled);

    FormFixture f;
    auto* w = f.form.findChild<QWidget*>(name);
    // findChild() returns null for an unknown name, so this must come before the first use of w.
    QVERIFY(w);
    // geometry() is relative to the parent, so the table's rectangles only hold for direct
    // children of the form.
    QCOMPARE(w->parentWidget(), &f.form);
    QCOMPARE(w->geometry(), geometry);
    QCOMPARE(captionOf(w), caption);
    QCOMPARE(w->isEnabled(), enabled);
    QVERIFY(w->isVisible());

    // Resizing the window moves nothing.
    f.form.resize(500, 500);
    QCOMPARE(w->geometry(), geometry);
}

void TestMainFormWindow::functionBoxes() {
    FormFixture f;
    for (int n = 0; n < 32; ++n) {
        TCheckBox* box = f.form.cbFxx[static_cast<std::size_t>(n)];
        QVERIFY(box);
        // The number is padded to two digits in the object name but not in the caption: box 7 is
        // "cbF07" with the text "F7".
        QCOMPARE(box->objectName(), QStringLiteral("cbF%1").arg(n, 2, 10, QLatin1Char('0')));
        QCOMPARE(box->text(), QStringLiteral("F%1").arg(n));
        QCOMPARE(box->Tag, n);
        // Boxes fill four columns of eight from top to bottom. Box 31 has column 31 / 8 = 3 and
        // row 31 % 8 = 7, so it sits at (264, 280).
        QCOMPARE(box->geometry(), QRect(120 + 48 * (n / 8), 112 + 24 * (n % 8), 43, 17));
        QVERIFY(!box->isEnabled());
        QVERIFY(!box->isChecked());
    }
    // Box 9: second column, second row.
    QCOMPARE(f.form.cbFxx[9]->pos(), QPoint(168, 136));
}

void TestMainFormWindow::startState() {
    FormFixture f;
    TMainForm& w = f.form;
    QCOMPARE(w.windowTitle(), QStringLiteral("Velloran Commande Loc"));
    QCOMPARE(w.size(), QSize(320, 345));
    QVERIFY(w.cbCS2IP->isChecked());
    QCOMPARE(w.rgProtocol->ItemCount(), 3);
    const char* items[] = {"MM2", "DCC", "mfx"};
    for (int i = 0; i < 3; ++i)
        QCOMPARE(w.rgProtocol->Item(i)->text(), QString::fromLatin1(items[i]));
    QCOMPARE(w.rgProtocol->ItemIndex(), 0);
    QVERIFY(w.rgProtocol->Item(0)->isChecked());
    // The slider starts at its maximum although edSpeed shows "0" in the controls table.
    QCOMPARE(w.tbSpeed->Position(), 1000);
    QCOMPARE(w.tbSpeed->minimum(), 0);
    QCOMPARE(w.tbSpeed->maximum(), 1000);
    QCOMPARE(w.lbStatus->text(), QString());
    QVERIFY(w.imStatus->Canvas().isNull());
    QCOMPARE(w.lbStatus->pos(), QPoint(256, 16));

    // No control has the focus: "Auto", the only one enabled, has no tab stop.
    QCOMPARE(QApplication::focusWidget(), nullptr);

    QVERIFY(!w.CS2_IP_Got());
    QCOMPARE(w.CS2_IP(), QString());
    QCOMPARE(w.Addr(), 0);
    QCOMPARE(w.AddrHi(), 0);
    QCOMPARE(w.AddrLo(), 0);
    QVERIFY(!w.AddrValid());
    // The remembered position starts at 0 and so differs from the slider's own 1000.
    QCOMPARE(w.tbSpeedOldPosition(), 0);
}

void TestMainFormWindow::looks() {
    FormFixture f;
    TMainForm& w = f.form;
    QCOMPARE(w.font().family(), QStringLiteral("Tahoma"));
    // pixelSize() gives -1 for a font sized in points, so this also requires that the size was set
    // in pixels.
    QCOMPARE(w.font().pixelSize(), 11);
    QCOMPARE(w.edAddr->font().pixelSize(), 27);
    QCOMPARE(w.edAddr->palette().color(QPalette::Text), QColor(Qt::black));
    // Only the horizontal flag is tested; the vertical alignment may be anything.
    QVERIFY(w.edAddr->alignment() & Qt::AlignRight);
    QVERIFY(w.edSpeed->alignment() & Qt::AlignHCenter);
    QVERIFY(w.buGO->font().bold());
    QVERIFY(w.buStop->font().bold());
    QVERIFY(!w.buReverse->font().bold());
    QCOMPARE(w.tbSpeed->orientation(), Qt::Vertical);
    QCOMPARE(w.tbSpeed->tickPosition(), QSlider::TicksBothSides);
    QCOMPARE(w.tbSpeed->singleStep(), 1);
    QCOMPARE(w.tbSpeed->pageStep(), 2);
}

void TestMainFormWindow::tabOrder() {
    // Tab goes through the tab stops (the protocol's checked item, the address field, GO,
    // STOP) and skips every control without one.
    FormFixture f;
    TMainForm& w = f.form;
    QVERIFY(f.selectLoco(Dcc, 3));
    QCOMPARE(QApplication::focusWidget(), w.buStop);
    f.key(Qt::Key_Tab); // "Auto" and the disabled address field are skipped
    // STOP is the last tab stop, so Tab wraps round to the start. Item 1 is "DCC", checked because
    // the locomotive was selected with Dcc.
    QCOMPARE(QApplication::focusWidget(), w.rgProtocol->Item(1));
    f.key(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), w.buStop);
    f.key(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), w.buGO);
    f.key(Qt::Key_Backtab, Qt::ShiftModifier); // into the address field: deselects
    QCOMPARE(QApplication::focusWidget(), w.edAddr);
    QVERIFY(!w.AddrValid());
    QCOMPARE(f.takeReceived(), QStringList());
}

void TestMainFormWindow::clicksBeforeAddressDoNothing() {
    FormFixture f;
    TMainForm& w = f.form;
    // "Auto" is left out because it is enabled and a click could change it. Protocol item 0 is
    // left out because it is already the chosen one, so a click on it would show nothing.
    std::vector<QWidget*> targets = {
        w.EdCS2IP,   w.rgProtocol->Item(1), w.rgProtocol->Item(2), w.edAddr, w.tbSpeed, w.edSpeed,
        w.buReverse, w.buDirectionReverse,  w.buForward,           w.buGO,   w.buStop};
    for (TCheckBox* box : w.cbFxx)
        targets.push_back(box);
    for (QWidget* target : targets) {
        f.click(target);
        // Checked after every click, since a later click could hide a focus change made by an
        // earlier one.
        QCOMPARE(QApplication::focusWidget(), nullptr);
    }
    // Settling comes before the list is read: an empty list proves little while something a click
    // set off could still be under way.
    QVERIFY(f.settle());
    QCOMPARE(f.takeReceived(), QStringList());
    QCOMPARE(w.rgProtocol->ItemIndex(), 0);
    QCOMPARE(w.tbSpeed->Position(), 1000);
    QCOMPARE(w.EdCS2IP->text(), QStringLiteral("192.168.0.0"));
    for (TCheckBox* box : w.cbFxx)
        QVERIFY(!box->isChecked());
    QVERIFY(f.boxes.empty());
}

void TestMainFormWindow::focusPowerButton_data() {
    // The track power the unit reported last (a halt of every locomotive reports none).
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("label");
    // True expects the focus on GO, false on STOP. GO is expected only after a stop or an
    // overload; with power on, or with no power state reported, it is STOP.
    QTest::addColumn<bool>("go");
    QTest::newRow("nothing reported") << ""
                                      << "" << false;
    QTest::newRow("Go") << "go"
                        << "Go" << false;
    QTest::newRow("Stop") << "stop"
                          << "Stop" << true;
    QTest::newRow("Surcharge") << "overload"
                               << "Surcharge" << true;
    QTest::newRow("a halt is no track power") << "halt"
                                              << "" << false;
}

void TestMainFormWindow::focusPowerButton() {
    QFETCH(QString, report);
    QFETCH(QString, label);
    QFETCH(bool, go);
    FormFixture f;
    QVERIFY(f.discover());
    // Read after discover() and before the report, so that the one datagram sent below is exactly
    // what raises the count.
    const std::size_t handled = f.form.datagramsHandled();
    if (report == u"go" || report == u"stop")
        f.sim.reportPower(report == u"go");
    else if (report == u"overload")
        f.sim.reportOverload();
    else if (report == u"halt")
        f.sim.reportHalt();
    // Runs the event loop until the form has handled the report. The label could not show this for
    // "halt", which leaves it empty as before. With no report the count would never rise and the
    // wait would time out, hence the condition.
    if (!report.isEmpty())
        QTRY_COMPARE(f.form.datagramsHandled(), handled + 1);
    QCOMPARE(f.form.lbStatus->text(), label);
    QVERIFY(Guard([&] { f.form.FocusPowerButton(); }));
    QCOMPARE(QApplication::focusWidget(), go ? f.form.buGO : f.form.buStop);
}

// Widgets need a QApplication, which this macro creates before it runs the tests. The .moc include
// below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestMainFormWindow)
#include "tst_mainform_window.moc"
