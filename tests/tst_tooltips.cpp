// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's tooltips: the keys they name are the keys the shortcut table gives that
// action (US and French layouts), they show on disabled controls too (the grey window), and a
// text from the unit's list shows as written, never read as markup.
#include "FormFixture.h"
#include "KeyLabels.h"
#include "ListText.h"
#include "LocomotiveSession.h"
#include "OwnXServer.h"
#include "Tooltips.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLocale>
#include <QProcess>
#include <QTest>
#include <QToolTip>

using namespace velloran;
using namespace velloran::test;

namespace {

QString plain(const QWidget* control) {
    return tips::PlainText(control->toolTip());
}

// The shortcut of the key a tooltip names by its virtual-key code.
Shortcut shortcutOfName(const QString& name) {
    for (const VirtualKeyShortcut& entry : VirtualKeyShortcuts()) {
        if (tips::KeyName(entry.virtualCode) == name)
            return entry.shortcut;
    }
    return {};
}

// The window active, as a desktop's window manager makes it (a bare X server does not): Qt
// shows tooltips in the active window only.
bool active(FormFixture& f) {
    f.form.activateWindow();
    return QTest::qWaitForWindowActive(&f.form);
}

// One DCC locomotive of that name whose F0 is "Feux", as the unit's list writes it.
Locomotive listed(const QString& name, int address) {
    const QByteArray text = "[lokomotive]\nlokomotive\n .name=" + name.toUtf8() + "\n .uid=0x" +
                            QByteArray::number(UidOf(Dcc, address), 16) +
                            "\n .typ=dcc\n .funktionen\n ..nr=0\n ..typ=1\n";
    return ListOf(text).at(0);
}

} // namespace

class TestTooltips : public QObject {
    Q_OBJECT

private slots:
    void functionKeys_data();
    void functionKeys();
    void everyFunctionKeyIsNamed();
    void layoutInUse_data();
    void layoutInUse();
    void controlsNameTheirKeys_data();
    void controlsNameTheirKeys();
    void windowTipsFollowTheLayoutInUse();
    void shownOnDisabledControls();
    void helpEventPastAControl();
    void layoutOfTheXServer();
    void listedTextsShowAsWritten_data();
    void listedTextsShowAsWritten();
};

void TestTooltips::functionKeys_data() {
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("function");
    QTest::addColumn<QString>("text");
    const int us = static_cast<int>(KeyboardLayout::Us);
    const int fr = static_cast<int>(KeyboardLayout::Fr);
    QTest::newRow("US F0") << us << 0 << QStringLiteral("touche « ` » / « ~ »");
    QTest::newRow("US F1") << us << 1 << QStringLiteral("touche « 1 » / « ! »");
    QTest::newRow("US F10") << us << 10 << QStringLiteral("touche « 0 » / « ) »");
    QTest::newRow("US F11") << us << 11 << QStringLiteral("touche « Q »");
    QTest::newRow("US F30") << us << 30 << QStringLiteral("touche « ; » / « : »");
    QTest::newRow("US F31") << us << 31 << QStringLiteral("touche « Z »");
    QTest::newRow("FR F0") << fr << 0 << QStringLiteral("touche « ² »");
    QTest::newRow("FR F1") << fr << 1 << QStringLiteral("touche « & » / « 1 »");
    QTest::newRow("FR F2") << fr << 2 << QStringLiteral("touche « é » / « 2 »");
    QTest::newRow("FR F11") << fr << 11 << QStringLiteral("touche « A »");
    QTest::newRow("FR F12") << fr << 12 << QStringLiteral("touche « Z »");
    QTest::newRow("FR F21") << fr << 21 << QStringLiteral("touche « Q »");
    QTest::newRow("FR F30") << fr << 30 << QStringLiteral("touche « M »");
    QTest::newRow("FR F31") << fr << 31 << QStringLiteral("touche « W »");
}

void TestTooltips::functionKeys() {
    QFETCH(int, layout);
    QFETCH(int, function);
    QFETCH(QString, text);
    const auto kb = static_cast<KeyboardLayout>(layout);
    QCOMPARE(tips::FunctionKeyText(function, kb), text);
    const QString keyboard = kb == KeyboardLayout::Fr ? QStringLiteral("clavier français")
                                                      : QStringLiteral("clavier américain");
    QCOMPARE(tips::PlainText(tips::Compose({}, tips::FunctionBox(function, kb))),
             QStringLiteral("Fonction F%1 : %2 (%3).\n"
                            "F3 : le panneau « Fonctions », chaque fonction avec son nom.")
                 .arg(function)
                 .arg(text, keyboard));
}

void TestTooltips::everyFunctionKeyIsNamed() {
    // The key a box names toggles that function, on both layouts: the shortcut table's own
    // answer for the key's position.
    for (KeyboardLayout layout : {KeyboardLayout::Us, KeyboardLayout::Fr}) {
        for (int n = 0; n < 32; ++n) {
            const int scan = FunctionScanCode(n);
            const Shortcut s = ShortcutOf(0, scan);
            QCOMPARE(s.action, ShortcutAction::Function);
            QCOMPARE(s.value, n);
            QVERIFY2(PrintedKeyOf(layout, scan), qPrintable(QStringLiteral("F%1").arg(n)));
            QVERIFY(tips::FunctionKeyText(n, layout).startsWith(u"touche « "));
        }
    }
}

void TestTooltips::layoutInUse_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("french");
    QTest::newRow("xkb fr") << QStringLiteral("xkb:fr") << true;
    QTest::newRow("xkb fr,us") << QStringLiteral("xkb:fr,us") << true;
    QTest::newRow("xkb us,fr") << QStringLiteral("xkb:us,fr") << false;
    QTest::newRow("xkb de") << QStringLiteral("xkb:de") << false;
    QTest::newRow("xkb empty") << QStringLiteral("xkb:") << false;
    QTest::newRow("fr_FR") << QStringLiteral("fr_FR") << true;
    QTest::newRow("fr_MC") << QStringLiteral("fr_MC") << true;
    QTest::newRow("fr_CA") << QStringLiteral("fr_CA") << false; // a QWERTY country
    QTest::newRow("fr_CH") << QStringLiteral("fr_CH") << false; // QWERTZ
    QTest::newRow("en_US") << QStringLiteral("en_US") << false;
}

void TestTooltips::layoutInUse() {
    QFETCH(QString, source);
    QFETCH(bool, french);
    const KeyboardLayout expected = french ? KeyboardLayout::Fr : KeyboardLayout::Us;
    if (source.startsWith(u"xkb:"))
        QCOMPARE(KeyboardLayoutOfXkb(QStringView(source).mid(4)), expected);
    else
        QCOMPARE(KeyboardLayoutOfLocale(QLocale(source)), expected);
}

void TestTooltips::controlsNameTheirKeys_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("value");
    using A = ShortcutAction;
    auto row = [](const char* control, const char* text, const char* key, A action, int value = 0) {
        QTest::newRow(control) << QString::fromLatin1(control) << QString::fromUtf8(text)
                               << QString::fromUtf8(key) << static_cast<int>(action) << value;
    };
    row("buReverse",
        "Marche arrière (pavé numérique /).\n"
        "Un changement de sens arrête d'abord la locomotive (vitesse 0).",
        "pavé numérique /", A::Reverse);
    row("buDirectionReverse",
        "Inverse le sens de marche (pavé numérique 0).\n"
        "Un changement de sens arrête d'abord la locomotive (vitesse 0).",
        "pavé numérique 0", A::DirectionChange);
    row("buForward",
        "Marche avant (pavé numérique *).\n"
        "Un changement de sens arrête d'abord la locomotive (vitesse 0).",
        "pavé numérique *", A::Forward);
    row("tbSpeed",
        "Vitesse : en haut 1000, en bas 0 (arrêt).\n"
        "pavé numérique + et − : plus vite et moins vite de 10.\n"
        "Un clic sur la glissière : de 2.\n"
        "Échap : arrêt d'urgence de cette locomotive, ou de la dernière choisie quand aucune ne "
        "l'est.",
        "pavé numérique +", A::Faster, KeypadSpeedStep);
    row("edSpeed",
        "Vitesse de 0 à 1000 : tapez-la, puis Entrée ou Tab.\n"
        "pavé numérique + et − : plus vite et moins vite de 10 (hors de ce champ).\n"
        "Échap : arrêt d'urgence de cette locomotive, ou de la dernière choisie quand aucune ne "
        "l'est.",
        "pavé numérique +", A::Faster, KeypadSpeedStep);
    // The same two controls name Escape, the key of the emergency stop.
    row("tbSpeed, Escape",
        "Vitesse : en haut 1000, en bas 0 (arrêt).\n"
        "pavé numérique + et − : plus vite et moins vite de 10.\n"
        "Un clic sur la glissière : de 2.\n"
        "Échap : arrêt d'urgence de cette locomotive, ou de la dernière choisie quand aucune ne "
        "l'est.",
        "Échap", A::EmergencyStop);
    row("edSpeed, Escape",
        "Vitesse de 0 à 1000 : tapez-la, puis Entrée ou Tab.\n"
        "pavé numérique + et − : plus vite et moins vite de 10 (hors de ce champ).\n"
        "Échap : arrêt d'urgence de cette locomotive, ou de la dernière choisie quand aucune ne "
        "l'est.",
        "Échap", A::EmergencyStop);
    row("edAddr",
        "Adresse de la locomotive : tapez-la, puis Entrée ou Tab.\n"
        "pavé numérique 1 à 9 : une nouvelle adresse, d'où que soit le focus.\n"
        "F2 : choisir une locomotive par son nom dans la liste de la centrale.\n"
        "Échap : arrêt d'urgence de la dernière locomotive choisie, aussi pendant que vous "
        "tapez la suivante.",
        "F2", A::Picker);
    // The address field is where the user is once the locomotive is left: it names Escape too.
    row("edAddr, Escape",
        "Adresse de la locomotive : tapez-la, puis Entrée ou Tab.\n"
        "pavé numérique 1 à 9 : une nouvelle adresse, d'où que soit le focus.\n"
        "F2 : choisir une locomotive par son nom dans la liste de la centrale.\n"
        "Échap : arrêt d'urgence de la dernière locomotive choisie, aussi pendant que vous "
        "tapez la suivante.",
        "Échap", A::EmergencyStop);
    row("rgProtocol", "Protocole de la locomotive : F5 MM2, F6 DCC, F7 mfx.", "F6", A::Protocol, 1);
    row("mfx", "Protocole mfx (F7).", "F7", A::Protocol, 2);
    row("cbCS2IP",
        "Coché : l'adresse de la centrale est trouvée toute seule, d'après sa première trame "
        "reçue sur le port UDP 15730.\n"
        "Décoché : tapez l'adresse dans le champ « IP CS2: ».\n"
        "F1 : le guide, qui dit aussi quoi régler sur la centrale.",
        "F1", A::Guide);
    row("EdCS2IP",
        "Adresse IP de la centrale : trouvée toute seule (« Auto ») d'après sa première trame "
        "sur le port UDP 15730, ou tapée une fois « Auto » décoché.\n"
        "F1 : le guide, qui dit aussi quoi régler sur la centrale.",
        "F1", A::Guide);
    row("buGO", "Met le réseau sous tension.\nEntrée, quand le bouton a le focus.", "", A::None);
    row("buStop", "Coupe la tension du réseau.\nEntrée, quand le bouton a le focus.", "", A::None);
}

void TestTooltips::controlsNameTheirKeys() {
    QFETCH(QString, control);
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(int, action);
    QFETCH(int, value);
    FormFixture f;
    TMainForm& w = f.form;
    const QString name = control.section(QLatin1Char(','), 0, 0);
    QWidget* widget = name == u"mfx" ? w.rgProtocol->Item(2) : w.findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(plain(widget), text);
    // The screen reader gets the same words, without the markup.
    QCOMPARE(widget->accessibleDescription(), text);
    // The key named is the one the shortcut table gives the action.
    if (!key.isEmpty()) {
        QVERIFY(text.contains(key));
        const Shortcut s = shortcutOfName(key);
        QCOMPARE(static_cast<int>(s.action), action);
        QCOMPARE(s.value, value);
    }
}

void TestTooltips::windowTipsFollowTheLayoutInUse() {
    // Each function box names its key on the keyboard in use, before and after a selection.
    FormFixture f;
    QVERIFY(active(f));
    TMainForm& w = f.form;
    const KeyboardLayout layout = KeyboardLayoutInUse();
    auto check = [&] {
        for (int n = 0; n < 32; ++n) {
            const QString expected =
                tips::PlainText(tips::Compose({}, tips::FunctionBox(n, layout)));
            if (plain(w.cbFxx[static_cast<std::size_t>(n)]) != expected)
                return false;
        }
        return true;
    };
    QVERIFY(check());
    QVERIFY(f.selectLoco(Dcc, 3));
    QVERIFY(check());
    qInfo("keyboard in use: %s", layout == KeyboardLayout::Fr ? "French" : "US");
}

void TestTooltips::shownOnDisabledControls() {
    // The window as it starts, all grey but "Auto": the pointer resting on a control shows its
    // tooltip, through Qt's own path from the window's mouse moves.
    FormFixture f;
    QVERIFY(active(f));
    TMainForm& w = f.form;
    const QStringList controls{"buGO",   "buStop",  "cbF01",     "cbF31", "tbSpeed", "edSpeed",
                               "edAddr", "EdCS2IP", "buForward", "mfx",   "cbCS2IP"};
    for (const QString& control : controls) {
        QWidget* widget =
            control == u"mfx" ? w.rgProtocol->Item(2) : w.findChild<QWidget*>(control);
        QVERIFY2(widget, qPrintable(control));
        QCOMPARE(widget->isEnabled(), control == u"cbCS2IP");
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        const QPoint at = widget->mapTo(&w, widget->rect().center());
        QTest::mouseMove(w.windowHandle(), at - QPoint(1, 1));
        QTest::mouseMove(w.windowHandle(), at);
        QTRY_VERIFY2_WITH_TIMEOUT(QToolTip::isVisible(), qPrintable(control), TimeoutMs);
        QCOMPARE(QToolTip::text(), widget->toolTip());
    }
    QToolTip::hideText();
}

void TestTooltips::helpEventPastAControl() {
    // A help event that reaches the window itself at a control (as it would on a Qt that passed
    // a disabled control's help event on to its parent) shows that control's tooltip.
    FormFixture f;
    QVERIFY(active(f));
    TMainForm& w = f.form;
    for (QWidget* widget :
         std::initializer_list<QWidget*>{w.buGO, w.cbFxx[7], w.rgProtocol->Item(1)}) {
        QVERIFY(!widget->isEnabled());
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        const QPoint at = widget->mapTo(&w, widget->rect().center());
        QHelpEvent help(QEvent::ToolTip, at, w.mapToGlobal(at));
        QVERIFY(QApplication::sendEvent(&w, &help));
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), widget->toolTip());
    }
    QToolTip::hideText();
}

void TestTooltips::layoutOfTheXServer() {
    // On X11 the layout is the X server's: setxkbmap fr, and a new window's F1 box names "&".
    if (QGuiApplication::platformName() != u"xcb")
        QSKIP("not on X11");
    auto setLayout = [](const char* layout) {
        return QProcess::execute(QStringLiteral("setxkbmap"), {QString::fromLatin1(layout)}) == 0;
    };
    if (!setLayout("fr"))
        QSKIP("setxkbmap did not run");
    QCOMPARE(KeyboardLayoutInUse(), KeyboardLayout::Fr);
    {
        FormFixture f;
        QCOMPARE(plain(f.form.cbFxx[1]),
                 QStringLiteral("Fonction F1 : touche « & » / « 1 » (clavier français).\n"
                                "F3 : le panneau « Fonctions », chaque fonction avec son nom."));
    }
    QVERIFY(setLayout("us"));
    QCOMPARE(KeyboardLayoutInUse(), KeyboardLayout::Us);
    FormFixture f;
    QCOMPARE(plain(f.form.cbFxx[1]),
             QStringLiteral("Fonction F1 : touche « 1 » / « ! » (clavier américain).\n"
                            "F3 : le panneau « Fonctions », chaque fonction avec son nom."));
}

void TestTooltips::listedTextsShowAsWritten_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("a tag inside") << QStringLiteral("Köf <b>II</b>");
    QTest::newRow("a tag first") << QStringLiteral("<i>Taurus</i>");
    QTest::newRow("an entity") << QStringLiteral("Rangier &amp; Co");
    QTest::newRow("an ampersand") << QStringLiteral("A & B");
    QTest::newRow("an escaped tag") << QStringLiteral("&lt;b&gt;");
    QTest::newRow("a qt tag") << QStringLiteral("</qt><b>x");
}

void TestTooltips::listedTextsShowAsWritten() {
    // Qt reads a tooltip as rich text where Qt::mightBeRichText says so: every tooltip is rich
    // text made with the name escaped, so what shows is the name as the list writes it.
    QFETCH(QString, name);
    FormFixture f;
    QVERIFY(active(f));
    QVERIFY(f.discover());
    TMainForm& w = f.form;
    w.Session().SetLocomotives({listed(name, 3)});
    QVERIFY(f.selectLoco(Dcc, 3));
    const QString tip = w.edAddr->toolTip();
    QVERIFY(Qt::mightBeRichText(tip));
    QCOMPARE(tips::ListedText(tip), name);
    QCOMPARE(tips::PlainText(tip).section(u'\n', 0, 0), name);
    QCOMPARE(tips::ListedText(w.cbFxx[0]->toolTip()), QStringLiteral("Feux"));
    QCOMPARE(w.edAddr->accessibleDescription().section(u'\n', 0, 0), name);
    // Shown, the tooltip's label holds that same text.
    QToolTip::showText(w.edAddr->mapToGlobal(QPoint(2, 2)), tip, w.edAddr);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), tip);
    QToolTip::hideText();
}

int main(int argc, char** argv) {
    return velloran::test::RunWidgetTest<TestTooltips>(argc, argv);
}
#include "tst_tooltips.moc"
