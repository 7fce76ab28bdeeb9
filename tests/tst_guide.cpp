// SPDX-License-Identifier: GPL-3.0-or-later
// F1: the user's guide in the system's viewer, in the user's language where there is one,
// whatever the window's state and focus; nothing when no guide is found, and never a frame.
#include "FormFixture.h"
#include "Guide.h"
#include "OwnXServer.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace velloran;
using namespace velloran::test;

// What the desktop was asked to open.
class Viewer : public QObject {
    Q_OBJECT
public:
    // Grows by one for each URL handed over; init() empties it before every test function and data
    // row, so its size counts the openings of the current one only.
    QList<QUrl> opened;
public slots:
    // Must stay an invokable slot taking a QUrl: QDesktopServices finds it by the name "open" at
    // run time, so a rename would still compile.
    void open(const QUrl& url) { opened << url; }
};

namespace {

// Creates the missing parent folders, then a file with a few bytes in it. A folder that could not
// be made shows up as a failed open, hence false.
bool touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("<html></html>") > 0;
}

// The locale of one test, put back afterwards.
struct LocaleScope {
    // A default-constructed QLocale copies the current default, and members are initialised before
    // the constructor's body runs, so this holds the old locale by the time setDefault() replaces
    // it.
    QLocale before;
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(before); }
};

} // namespace

class TestGuide : public QObject {
    Q_OBJECT

    Viewer m_viewer;

private slots:
    void initTestCase() {
        // From here on, file URLs opened through QDesktopServices reach m_viewer instead of
        // starting a real viewer on the test machine.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_viewer, "open");
    }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    void init() { m_viewer.opened.clear(); }

    void opensTheGuideFound_data();
    void opensTheGuideFound();
    void atAnyTime_data();
    void atAnyTime();
    void onceAPress();
    void fromABuildTree();
};

void TestGuide::opensTheGuideFound_data() {
    QTest::addColumn<bool>("french");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected");
    // Paths are relative to the temporary root, where "bin" plays the program's folder; "share" is
    // its sibling, as under an installation prefix.
    const QString fr = QStringLiteral("bin/guide.fr.html");
    const QString en = QStringLiteral("bin/guide.html");
    const QString debFr = QStringLiteral("share/doc/velloran-loc/guide.fr.html");
    const QString debEn = QStringLiteral("share/doc/velloran-loc/guide.html");
    QTest::newRow("French, beside the program") << true << QStringList{fr, en} << fr;
    QTest::newRow("English, beside the program") << false << QStringList{fr, en} << en;
    QTest::newRow("French, Debian's folder") << true << QStringList{debFr, debEn} << debFr;
    QTest::newRow("English, Debian's folder") << false << QStringList{debFr, debEn} << debEn;
    // With no page in the user's language, the other language's page is opened rather than
    // nothing; the next row checks the reverse.
    QTest::newRow("French, only English there") << true << QStringList{debEn} << debEn;
    QTest::newRow("English, only French there") << false << QStringList{fr} << fr;
    QTest::newRow("none") << true << QStringList{} << QString();
    // The word "folder" in a row's name is read by the test, which then makes a directory called
    // bin/guide.html. The two "Debian's folder" rows match as well, so there the directory must
    // not hide the real page under share.
    QTest::newRow("none (a folder named so)") << false << QStringList{} << QString();
}

void TestGuide::opensTheGuideFound() {
    QFETCH(bool, french);
    QFETCH(QStringList, files);
    QFETCH(QString, expected);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    for (const QString& file : files)
        QVERIFY(touch(root.filePath(file)));
    if (QByteArray(QTest::currentDataTag()).contains("folder"))
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("bin/guide.html")));
    // Declared before the form so that the chosen locale is in force while the form is built and
    // until it is destroyed.
    const LocaleScope locale(french ? QLocale(QLocale::French, QLocale::France)
                                    : QLocale(QLocale::English, QLocale::UnitedStates));
    FormFixture f;
    // Only the program's folder is given; the three build-tree places stay empty, so a guide from
    // the real build cannot satisfy the test.
    f.form.GuideFiles = {root.filePath(QStringLiteral("bin")), {}, {}, {}};
    f.key(Qt::Key_F1);
    if (expected.isEmpty()) {
        QCOMPARE(m_viewer.opened, QList<QUrl>{});
    } else {
        QTRY_COMPARE(m_viewer.opened.size(), 1);
        // Both sides are cleaned so that a path spelled through "bin/../share" equals the direct
        // one.
        QCOMPARE(QDir::cleanPath(m_viewer.opened[0].toLocalFile()),
                 QDir::cleanPath(root.filePath(expected)));
    }
    // The program goes on, and nothing went to the unit.
    QVERIFY(f.discover());
    QCOMPARE(f.takeReceived(), QStringList{});
}

void TestGuide::atAnyTime_data() {
    QTest::addColumn<QString>("state");
    QTest::newRow("grey window") << QStringLiteral("grey");
    QTest::newRow("focus in the unit's address") << QStringLiteral("EdCS2IP");
    QTest::newRow("focus in the speed field") << QStringLiteral("edSpeed");
    QTest::newRow("focus in the address field") << QStringLiteral("edAddr");
    QTest::newRow("focus on STOP") << QStringLiteral("buStop");
}

void TestGuide::atAnyTime() {
    QFETCH(QString, state);
    QTemporaryDir root;
    // The locale is not forced here, so both pages exist and the check below asks
    // UserLanguageIsFrench() which one to expect.
    QVERIFY(touch(root.filePath(QStringLiteral("guide.html"))));
    QVERIFY(touch(root.filePath(QStringLiteral("guide.fr.html"))));
    FormFixture f;
    TMainForm& w = f.form;
    w.GuideFiles = {root.path(), {}, {}, {}};
    if (state == u"EdCS2IP") {
        f.click(w.cbCS2IP); // Auto off: the field is on
        QVERIFY(w.EdCS2IP->isEnabled());
        w.EdCS2IP->setFocus();
    } else if (state != u"grey") {
        QVERIFY(f.selectLoco(Dcc, 3));
        QVERIFY(w.edSpeed->isEnabled());
        // The row's text is the widget's object name, used for the lookup here and for the focus
        // checks; renaming the widget in the form means changing the row too.
        w.findChild<QWidget*>(state)->setFocus(); // the address field deselects on entry
    }
    if (state != u"grey")
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), state);
    // Drops whatever the setup sent, such as the selection's frames, so the later comparison sees
    // only what F1 caused.
    f.takeReceived();
    // Read after the focus has settled, because entering the address field already changes the
    // selection; taken earlier, that change would be blamed on F1.
    const QString address = w.edAddr->text();
    const bool selected = w.AddrValid();
    f.key(Qt::Key_F1);
    QTRY_COMPARE(m_viewer.opened.size(), 1);
    QVERIFY(m_viewer.opened[0].toLocalFile().endsWith(UserLanguageIsFrench() ? u"/guide.fr.html"
                                                                             : u"/guide.html"));
    // F1 has no other role: no frame, no change of the selection or of the focus's field.
    QCOMPARE(f.takeReceived(), QStringList{});
    QCOMPARE(w.edAddr->text(), address);
    QCOMPARE(w.AddrValid(), selected);
    if (state != u"grey")
        QCOMPARE(QApplication::focusWidget()->objectName(), state);
}

void TestGuide::onceAPress() {
    // Held down, the key repeats: the guide opens once.
    QTemporaryDir root;
    QVERIFY(touch(root.filePath(QStringLiteral("guide.html"))));
    QVERIFY(touch(root.filePath(QStringLiteral("guide.fr.html"))));
    FormFixture f;
    f.form.GuideFiles = {root.path(), {}, {}, {}};
    // Keys go to the focused widget as in real use, or to the form itself when nothing has the
    // focus.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &f.form;
    // One genuine press followed by three flagged as auto-repeat, with no release in between.
    for (bool repeat : {false, true, true, true}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(target, &press);
    }
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    // Lets queued work run before counting, so that a late second opening would be seen.
    QCoreApplication::processEvents();
    QCOMPARE(m_viewer.opened.size(), 1);
}

void TestGuide::fromABuildTree() {
    // From inside the build tree: the pages it made, then the repository's Markdown; an
    // installed program never looks there.
    QTemporaryDir root;
    const QString build = root.filePath(QStringLiteral("build"));
    const QString source = root.filePath(QStringLiteral("src"));
    QVERIFY(touch(source + QStringLiteral("/docs/guide.fr.md")));
    QVERIFY(QDir().mkpath(build + QStringLiteral("/app")));
    GuidePlaces places{build + QStringLiteral("/app"), build, build + QStringLiteral("/packaging"),
                       source};
    QCOMPARE(FindGuide(places, true), source + QStringLiteral("/docs/guide.fr.md"));
    QVERIFY(touch(build + QStringLiteral("/packaging/guide.fr.html")));
    QCOMPARE(FindGuide(places, true), build + QStringLiteral("/packaging/guide.fr.html"));
    // English is asked for but only French pages exist: the built French page is still found.
    QCOMPARE(FindGuide(places, false), build + QStringLiteral("/packaging/guide.fr.html"));
    // Moves the program outside the build folder while the pages found above stay in place, so the
    // empty result comes from the program's location alone.
    places.programDir = root.filePath(QStringLiteral("usr/bin"));
    QVERIFY(QDir().mkpath(places.programDir));
    QCOMPARE(FindGuide(places, true), QString());
    // This test program runs from its build tree, which made the pages where they are looked for.
    const QStringList candidates = GuideCandidates(ProgramGuidePlaces(), false);
    // The exact count pins the list, so adding or removing a searched place or page name has to be
    // matched here.
    QVERIFY(candidates.size() == 8);
}

int main(int argc, char** argv) {
    return velloran::test::RunWidgetTest<TestGuide>(argc, argv);
}
#include "tst_guide.moc"
