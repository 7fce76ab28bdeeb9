// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader announces for each control of the main window: every control has a
// name, in the window's own words, and no two controls share one.
#include "UMainForm.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAccessible>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest>

using velloran::TMainForm;

namespace {

bool isControl(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QGroupBox*>(w) ||
           qobject_cast<const QLabel*>(w) || dynamic_cast<const velloran::TImage*>(w);
}

QString describe(const QWidget* w) {
    return QStringLiteral("%1 (%2)").arg(w->objectName(),
                                         QString::fromLatin1(w->metaObject()->className()));
}

QString announced(QWidget* w) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
    return face ? face->text(QAccessible::Name) : QString();
}

} // namespace

class TestAccessibleNames : public QObject {
    Q_OBJECT

private slots:
    void everyControlIsNamedOnce();
    void namesSetByTheWindow_data();
    void namesSetByTheWindow();
};

// Every control has a non-empty accessible name, whether set by the window or taken from its
// caption (the radio items, the "IP CS2:" label), and no two controls are announced alike.
void TestAccessibleNames::everyControlIsNamedOnce() {
    TMainForm form(velloran::LinkConfig{0x7F000001u, 0, 9});
    form.show();

    QHash<QString, QString> owner; // name -> control
    int controls = 0;
    for (QWidget* w : form.findChildren<QWidget*>()) {
        if (!isControl(w))
            continue;
        ++controls;
        const QString name = announced(w);
        QVERIFY2(!name.trimmed().isEmpty(), qPrintable(describe(w) + " has no accessible name"));
        QVERIFY2(!owner.contains(name),
                 qPrintable(QStringLiteral("%1 and %2 are both announced as \"%3\"")
                                .arg(owner.value(name), describe(w), name)));
        owner.insert(name, describe(w));
    }
    // 14 named controls, 32 function boxes and 3 radio items.
    QVERIFY2(controls >= 14 + 32 + 3, qPrintable(QString::number(controls)));
}

void TestAccessibleNames::namesSetByTheWindow_data() {
    QTest::addColumn<QString>("control");
    for (const char* name : {"EdCS2IP", "cbCS2IP", "imStatus", "lbStatus", "rgProtocol", "edAddr",
                             "tbSpeed", "edSpeed", "buReverse", "buDirectionReverse", "buForward",
                             "buGO", "buStop", "cbF00", "cbF09", "cbF31"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Controls whose caption says little ("<", "F9", an image, an empty label) carry a name of the
// window's own, which is what is announced.
void TestAccessibleNames::namesSetByTheWindow() {
    QFETCH(QString, control);
    TMainForm form(velloran::LinkConfig{0x7F000001u, 0, 9});
    auto* w = form.findChild<QWidget*>(control);
    QVERIFY2(w, qPrintable(control));
    QVERIFY(!w->accessibleName().isEmpty());
    QCOMPARE(announced(w), w->accessibleName());
}

QTEST_MAIN(TestAccessibleNames)
#include "tst_accessiblenames.moc"
