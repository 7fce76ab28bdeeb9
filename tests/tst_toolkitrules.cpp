// SPDX-License-Identifier: GPL-3.0-or-later
// The window toolkit's event rules, each shown on a small form of its own: check box, track bar,
// radio group, focus moves, mouse presses, keys, edit fields, buttons and the status image.
//
// Runs on the offscreen platform; with VELLORAN_TEST_XVFB=1 the program starts its own Xvfb
// (a free display chosen by the server) and runs the same tests on xcb, where window activation
// comes from a real X server.
#include "ErrorBox.h"
#include "FormInput.h"
#include "OwnXServer.h"
#include "ToolkitRules.h"

#include <QApplication>
#include <QKeySequence>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWindow>
#include <memory>

using namespace velloran;
using velloran::test::BoxWatcher;
using velloran::test::click;
using velloran::test::clickPoint;
using velloran::test::flushEvents;
using velloran::test::key;
using velloran::test::RunWidgetTest;
using velloran::test::showActive;

namespace {

// A track bar that also tells where its style puts the thumb.
class ProbedTrackBar : public TTrackBar {
public:
    using TTrackBar::repeatAction; // the page repeat a press on the groove runs
    using TTrackBar::TTrackBar;
    // Asks the style for the thumb's rectangle the way the slider's own painting does:
    // initStyleOption fills in the range, position and orientation. The result is in the bar's own
    // coordinates, so tests that send mouse events to the window map it to the form first.
    QRect handleRect() const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    }
};

// The fixture: a few controls of each kind, in this tab order (* = tab stop):
//   edA*  cb  rg*  edB*  tb  bu  edC*  buEnd*
// Every handler writes a line into `log`.
class Form : public QWidget {
public:
    // The controls are placed first, then the tab order is set, and the handlers of the check box,
    // group, bar and buttons come last. setRange and the other setup calls on them therefore write
    // nothing into the log.
    Form() {
        setWindowTitle(QStringLiteral("Règles"));
        resize(320, 260);
        edA = edit("edA", 8, 8);
        cb = place(new TCheckBox(QStringLiteral("Auto"), this), "cb", 120, 10, 44, 17);
        rg = place(new TRadioGroup(
                       QStringLiteral("Protocole"),
                       {QStringLiteral("MM2"), QStringLiteral("DCC"), QStringLiteral("mfx")}, this),
                   "rg", 8, 36, 145, 33);
        // The items stand side by side, 46 pixels apart and 44 wide: x is 8, 54 and 100, so the
        // last ends at 144 inside the group's 145. The names rg0 to rg2 let a test row address a
        // single item through byName().
        for (int i = 0; i < rg->ItemCount(); ++i) {
            rg->Item(i)->setGeometry(8 + 46 * i, 14, 44, 17);
            rg->Item(i)->setObjectName(QStringLiteral("rg%1").arg(i));
        }
        edB = edit("edB", 170, 40);
        tb = place(new ProbedTrackBar(this), "tb", 8, 80, 49, 166);
        // The expected numbers in the track bar tests follow from these values: from 500 an arrow
        // key gives 499 or 501, and a page gives 498 or 502.
        tb->setRange(0, 1000);
        tb->setSingleStep(1);
        tb->setPageStep(2);
        bu = place(new TButton(QStringLiteral("<"), this), "bu", 70, 100, 60, 25);
        edC = edit("edC", 70, 140);
        buEnd = place(new TButton(QStringLiteral("S T O P"), this), "buEnd", 70, 180, 65, 25);
        im = place(new TImage(this), "im", 250, 10, 16, 16);

        rules = new FormRules(this);
        // The order of this list is the order in which Tab and the arrow keys walk the form. The
        // flag matters to Tab alone: an arrow key also stops at tb and bu, which Tab passes over.
        std::vector<FormRules::TabEntry> order = {
            {edA, true}, {cb, false}, {rg, true},  {edB, true},
            {tb, false}, {bu, false}, {edC, true}, {buEnd, true},
        };
        for (const auto& entry : order) {
            // A control without a tab stop keeps Qt::ClickFocus rather than no focus at all,
            // because the tests still focus it by mouse, by arrow key and through FocusControl().
            const Qt::FocusPolicy policy = entry.tabStop ? Qt::StrongFocus : Qt::ClickFocus;
            // The radio buttons hold the focus, not the group box around them, so the group's
            // policy goes to its items.
            if (entry.control == rg) {
                for (int i = 0; i < rg->ItemCount(); ++i)
                    rg->Item(i)->setFocusPolicy(policy);
            } else {
                entry.control->setFocusPolicy(policy);
            }
        }
        // The list is moved away here, so the loop that reads it has to run before this call.
        rules->setTabOrder(std::move(order));

        cb->OnClick = [this] { log << QStringLiteral("click:cb:%1").arg(int(cb->isChecked())); };
        // Logs both the group's index and the item found checked while the handler runs.
        // "click:rg:1:1" means that the index is 1 and item 1 alone is checked; if items 0 and 1
        // were both checked at that moment, the line would end in 99, and with none checked in -1.
        rg->OnClick = [this] {
            int checked = -1;
            for (int i = 0; i < rg->ItemCount(); ++i)
                if (rg->Item(i)->isChecked())
                    checked = checked < 0 ? i : 99; // 99: more than one item checked
            log << QStringLiteral("click:rg:%1:%2").arg(rg->ItemIndex()).arg(checked);
        };
        // The position is read inside the handler, so a line with the new number also shows that
        // the bar had already moved when the handler ran.
        tb->OnChange = [this] { log << QStringLiteral("change:%1").arg(tb->Position()); };
        bu->OnClick = [this] { log << QStringLiteral("click:bu"); };
        buEnd->OnClick = [this] { log << QStringLiteral("click:buEnd"); };
    }

    // The fields' handlers write into members that are gone before the controls are.
    ~Form() override {
        for (TEdit* e : {edA, edB, edC}) {
            e->OnEnter = nullptr;
            e->OnExit = nullptr;
            e->OnKeyPress = nullptr;
        }
    }

    // The key preview and the edit fields' key-press handlers write into the log too; the
    // Shift, Ctrl and Alt keys themselves (which QTest presses first) as "mod:".
    void logKeys() {
        // The line ends with the text of the focused edit field as it is at that moment, which
        // shows whether the preview ran before or after the field took the character. Replaces any
        // earlier preview handler.
        rules->onKeyDown = [this](QKeyEvent& key) {
            const bool modifier = key.key() == Qt::Key_Shift || key.key() == Qt::Key_Control ||
                                  key.key() == Qt::Key_Alt;
            QString line = (modifier ? QStringLiteral("mod:") : QStringLiteral("down:")) +
                           QKeySequence(key.key()).toString();
            // The colon is added for an empty field too: X typed into an empty field gives
            // "down:X:", while on a button the same key gives "down:X".
            if (auto* e = dynamic_cast<TEdit*>(QApplication::focusWidget()))
                line += u':' + e->text();
            log << line;
        };
        // The handler gets the character code by reference and could change it; this one leaves it
        // as it is, so logging does not alter what the field receives.
        for (TEdit* e : {edA, edB, edC})
            e->OnKeyPress = [this](int& key) { log << QStringLiteral("press:%1").arg(key); };
    }

    // The search goes down into child widgets, which is how "rg1" is found inside the group. The
    // result is null for a name no control has, and callers do not check for that, so a test row
    // must use the names given in the constructor.
    QWidget* byName(const QString& name) { return findChild<QWidget*>(name); }

    TEdit* edA;
    TCheckBox* cb;
    TRadioGroup* rg;
    TEdit* edB;
    ProbedTrackBar* tb;
    TButton* bu;
    TEdit* edC;
    TButton* buEnd;
    TImage* im;
    FormRules* rules;
    // Shared by all handlers and compared by the tests, usually as a whole list, so an extra call
    // or a wrong order fails as well as a missing one. Tests clear it after their preparation,
    // which may itself run handlers.
    QStringList log;

private:
    // Returns the control with its own type, so that creating, naming and placing it fit into one
    // assignment. The name is what byName() looks for.
    template <typename W> W* place(W* w, const char* name, int x, int y, int width, int height) {
        w->setObjectName(QLatin1String(name));
        w->setGeometry(x, y, width, height);
        return w;
    }
    // The enter and exit handlers capture the name by value. A test that replaces one of them has
    // to write the matching line itself if it wants it in the log.
    TEdit* edit(const char* name, int x, int y) {
        auto* e = place(new TEdit(this), name, x, y, 97, 21);
        const QString n = QLatin1String(name);
        e->OnEnter = [this, n] { log << QStringLiteral("enter:") + n; };
        e->OnExit = [this, n] { log << QStringLiteral("exit:") + n; };
        return e;
    }
};

// Keeps the order of the matching lines. Tests use it where other lines, such as "mod:" or
// "exit:", may also be in the log and do not matter to the rule being checked.
QStringList entries(const QStringList& log, const QString& prefix) {
    QStringList out;
    for (const QString& line : log)
        if (line.startsWith(prefix))
            out << line;
    return out;
}

} // namespace

class TestToolkitRules : public QObject {
    Q_OBJECT

private slots:
    // QTest calls this before every test function and again before every data row, so each row
    // starts on a new form with item 0 checked and nothing left over from the row before.
    void init();
    void cleanup();

    // 1. Check box.
    void checkBoxFromCode_data();
    void checkBoxFromCode();
    void checkBoxByUser_data();
    void checkBoxByUser();
    // 2. Track bar.
    void trackBarFromCode_data();
    void trackBarFromCode();
    void trackBarZeroAtTop();
    void trackBarDrag();
    void trackBarGrooveClick_data();
    void trackBarGrooveClick();
    void trackBarGrooveTapEndsItsRepeat_data();
    void trackBarGrooveTapEndsItsRepeat();
    void trackBarKeys_data();
    void trackBarKeys();
    void trackBarTakesTheFormsValues();
    // 3. Radio group.
    void radioFromCode_data();
    void radioFromCode();
    void radioByUser_data();
    void radioByUser();
    void radioArrows_data();
    void radioArrows();
    // 4. Focus.
    void focusOnFocusedControlDoesNothing();
    void focusRunsLeaveThenEnter();
    void focusHandlerThatMovesFocusWins_data();
    void focusHandlerThatMovesFocusWins();
    void focusSwitchingProgramsRunsNoHandler();
    void focusRefusesDisabledOrHidden_data();
    void focusRefusesDisabledOrHidden();
    // 5. Mouse press.
    void pressDroppedWhenFocusEndsElsewhere_data();
    void pressDroppedWhenFocusEndsElsewhere();
    // QTest finds a test's rows by the function name with _data added. Passing the call on keeps
    // the real and the simulated press on the same table, so a row added there runs in both.
    void realPressDroppedWhenFocusEndsElsewhere_data() {
        pressDroppedWhenFocusEndsElsewhere_data();
    }
    void realPressDroppedWhenFocusEndsElsewhere();
    // 6 and 8. Keys.
    void tabOrder_data();
    void tabOrder();
    void arrowsMoveFocus_data();
    void arrowsMoveFocus();
    void arrowsLeftToControl_data();
    void arrowsLeftToControl();
    void enterClicksFocusedButton_data();
    void enterClicksFocusedButton();
    void previewSeesKeyBeforeControl();
    void previewOncePerKey_data();
    void previewOncePerKey();
    void keyRepeats_data();
    void keyRepeats();
    void keyPressFilter();
    void deleteKeyIsNoCharacter();
    // 7. Edit field.
    void editSelectsTextOnEnter_data();
    void editSelectsTextOnEnter();
    void editExitErrorTakesFocusBack_data();
    void editExitErrorTakesFocusBack();
    // 9. Image.
    void imageDrawsOverWhiteSurface();

private:
    std::unique_ptr<Form> f;
};

void TestToolkitRules::init() {
    f = std::make_unique<Form>();
    QVERIFY(showActive(*f));
    // Coming to the front may already run handlers; their lines are dropped so that a test sees
    // what it caused itself.
    f->log.clear();
}

void TestToolkitRules::cleanup() {
    f.reset();
}

// ---------------------------------------------------------------------------------------------
// 1. Check box

void TestToolkitRules::checkBoxFromCode_data() {
    QTest::addColumn<bool>("initial");
    QTest::addColumn<bool>("target");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QStringList>("expected");
    // The two marks enclose the call under test. A "click" line between them shows that the
    // handler runs inside SetChecked(), before it returns, and not later from the event loop.
    const QString b = QStringLiteral("before"), a = QStringLiteral("after");
    QTest::newRow("check") << false << true << true << QStringList{b, "click:cb:1", a};
    QTest::newRow("uncheck") << true << false << true << QStringList{b, "click:cb:0", a};
    QTest::newRow("already checked") << true << true << true << QStringList{b, a};
    QTest::newRow("already unchecked") << false << false << true << QStringList{b, a};
    // Disabling the box keeps the user out, not the program: a change made from code still runs
    // the handler. Setting the state it already has is silent, enabled or not.
    QTest::newRow("disabled check") << false << true << false << QStringList{b, "click:cb:1", a};
    QTest::newRow("disabled same") << true << true << false << QStringList{b, a};
}

void TestToolkitRules::checkBoxFromCode() {
    QFETCH(bool, initial);
    QFETCH(bool, target);
    QFETCH(bool, enabled);
    QFETCH(QStringList, expected);
    f->cb->SetChecked(initial);
    f->cb->setEnabled(enabled);
    // Assigning the whole list also throws away the line that setting the initial state may have
    // written.
    f->log = {QStringLiteral("before")};
    f->cb->SetChecked(target);
    f->log << QStringLiteral("after");
    QCOMPARE(f->log, expected);
    QCOMPARE(f->cb->isChecked(), target);
}

void TestToolkitRules::checkBoxByUser_data() {
    QTest::addColumn<bool>("mouse");
    QTest::newRow("mouse on the indicator") << true;
    QTest::newRow("space") << false;
}

void TestToolkitRules::checkBoxByUser() {
    QFETCH(bool, mouse);
    // Focus is given beforehand in both cases: Space needs it to reach the box, and with the mouse
    // the click then involves no focus move.
    FocusControl(f->cb);
    f->log.clear();
    // The same box is used twice without a reset, so the rounds cover checking and then
    // unchecking, each with exactly one line.
    for (const QString& expected : {QStringLiteral("click:cb:1"), QStringLiteral("click:cb:0")}) {
        if (mouse)
            click(f->cb);
        else
            key(f.get(), Qt::Key_Space);
        QCOMPARE(f->log, QStringList{expected});
        f->log.clear();
    }
}

// ---------------------------------------------------------------------------------------------
// 2. Track bar

void TestToolkitRules::trackBarFromCode_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QStringList>("expected");
    // The position is clamped first and compared afterwards. From 500, -5 becomes 0 and is
    // reported as a change; from 0, the same -5 also becomes 0, which is no change, so nothing is
    // logged.
    QTest::newRow("below the range") << 500 << -5 << true << QStringList{"change:0"};
    QTest::newRow("above the range") << 500 << 2000 << true << QStringList{"change:1000"};
    QTest::newRow("one step") << 500 << 501 << true << QStringList{"change:501"};
    QTest::newRow("same") << 500 << 500 << true << QStringList{};
    QTest::newRow("clamped to same low") << 0 << -5 << true << QStringList{};
    QTest::newRow("clamped to same high") << 1000 << 2000 << true << QStringList{};
    QTest::newRow("disabled") << 500 << 10 << false << QStringList{"change:10"};
}

void TestToolkitRules::trackBarFromCode() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, enabled);
    QFETCH(QStringList, expected);
    f->tb->SetPosition(from);
    f->tb->setEnabled(enabled);
    f->log.clear();
    f->tb->SetPosition(to);
    QCOMPARE(f->log, expected);
    QCOMPARE(f->tb->Position(), std::clamp(to, 0, 1000));
    // The value held by the slider underneath has to agree with Position(); a difference would
    // mean that two separate positions are kept.
    QCOMPARE(f->tb->value(), f->tb->Position());
}

// A vertical Qt slider has its minimum at the bottom by default, so this checks that the bar is
// turned round, first by the geometry the style reports and then by the pixels drawn.
void TestToolkitRules::trackBarZeroAtTop() {
    f->tb->SetPosition(0);
    const QRect top = f->tb->handleRect();
    f->tb->SetPosition(1000);
    const QRect bottom = f->tb->handleRect();
    // The bar is 166 high: the thumb's upper edge has to be above row 41 for position 0, and its
    // lower edge below row 124 for position 1000.
    QVERIFY2(top.top() < f->tb->height() / 4, qPrintable(QString::number(top.top())));
    QVERIFY2(bottom.bottom() > f->tb->height() * 3 / 4, qPrintable(QString::number(bottom.top())));

    // What is drawn agrees: the thumb's pixels move with the position.
    f->tb->SetPosition(0);
    const QImage atZero = f->tb->grab().toImage();
    f->tb->SetPosition(1000);
    const QImage atEnd = f->tb->grab().toImage();
    const int x = top.center().x();
    // Compares one column of pixels, through the middle of the thumb, in the two pictures. A
    // single differing row is enough: where the thumb stood at 0, the picture for 1000 has to show
    // something else.
    auto rowsDiffer = [&](int y0, int y1) {
        for (int y = y0; y <= y1; ++y)
            if (atZero.pixel(x, y) != atEnd.pixel(x, y))
                return true;
        return false;
    };
    QVERIFY(rowsDiffer(top.top(), top.bottom()));
}

void TestToolkitRules::trackBarDrag() {
    f->tb->SetPosition(500);
    f->log.clear();
    QWindow* window = f->windowHandle();
    // The point is taken while the thumb stands at 500 and is then kept, since the thumb moves
    // away from it during the drag. Events go to the window, so they pass through Qt's normal
    // delivery to the control.
    const QPoint grip = f->tb->mapTo(f.get(), f->tb->handleRect().center());
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, grip);
    // Taking hold of the thumb is not a change; the first line comes with the first move.
    QCOMPARE(f->log, QStringList{});
    QStringList expected;
    int last = -1;
    // The moves are offsets from the grip, not from one another: 25 to 5 goes back up but stays
    // below the start, so the position falls and is still above 500. With 1000 positions on at
    // most 166 pixels, one pixel is worth about 6 positions or more, so these moves must all give
    // different numbers.
    for (const int dy : {10, 25, 5}) {
        QTest::mouseMove(window, grip + QPoint(0, dy));
        const int now = f->tb->Position();
        QVERIFY2(now != last && now != 500, qPrintable(QString::number(now)));
        QVERIFY2((dy > 0) == (now > 500), "downwards is towards 1000");
        expected << QStringLiteral("change:%1").arg(now);
        last = now;
    }
    QCOMPARE(f->log, expected);
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, grip + QPoint(0, 5));
    // The release reports twice more with the position unchanged, so a drag of three moves ends
    // with five lines in the log. Code that reacts to OnChange has to expect repeated calls with
    // the same number.
    expected << QStringLiteral("change:%1").arg(last) << QStringLiteral("change:%1").arg(last);
    QCOMPARE(f->log, expected);
    QCOMPARE(f->tb->value(), last);
}

void TestToolkitRules::trackBarGrooveClick_data() {
    QTest::addColumn<bool>("below");
    QTest::addColumn<int>("expected");
    // One page is 2, and higher numbers are further down: a click below the thumb gives 500 + 2,
    // one above it 500 - 2.
    QTest::newRow("below the thumb") << true << 502;
    QTest::newRow("above the thumb") << false << 498;
}

void TestToolkitRules::trackBarGrooveClick() {
    QFETCH(bool, below);
    QFETCH(int, expected);
    // A left click on the groove pages towards the click; it does not jump to it.
    QVERIFY(!(f->tb->style()->styleHint(QStyle::SH_Slider_AbsoluteSetButtons, nullptr, f->tb) &
              Qt::LeftButton));
    f->tb->SetPosition(500);
    f->log.clear();
    const QRect thumb = f->tb->handleRect();
    // Four pixels from the end of the bar, in line with the thumb. At position 500 the thumb is
    // near the middle, so both points lie on the groove.
    const QPoint at(thumb.center().x(), below ? f->tb->height() - 4 : 4);
    QWindow* window = f->windowHandle();
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, f->tb->mapTo(f.get(), at));
    const QString step = QStringLiteral("change:%1").arg(expected);
    // The press pages at once and writes one line. The release then ends the tracking and reports
    // the same position again, which gives the second.
    QCOMPARE(f->log, QStringList{step});
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, f->tb->mapTo(f.get(), at));
    QCOMPARE(f->log, (QStringList{step, step}));
    QCOMPARE(f->tb->value(), expected);
}

void TestToolkitRules::trackBarGrooveTapEndsItsRepeat_data() {
    QTest::addColumn<bool>("inside");
    QTest::addColumn<bool>("below");
    QTest::addColumn<int>("expected");
    // The release at once after the press (a tap, a test tool); and handled inside the change
    // handler that the press's page runs, as when that handler sends and pumps events while
    // the release waits (a tap, or a click while the window's thread was held up).
    QTest::newRow("back to back") << false << true << 502;
    QTest::newRow("released inside the change handler, below") << true << true << 502;
    QTest::newRow("released inside the change handler, above") << true << false << 498;
}

void TestToolkitRules::trackBarGrooveTapEndsItsRepeat() {
    QFETCH(bool, inside);
    QFETCH(bool, below);
    QFETCH(int, expected);
    f->tb->SetPosition(500);
    f->log.clear();
    const QRect thumb = f->tb->handleRect();
    const QPoint at =
        f->tb->mapTo(f.get(), QPoint(thumb.center().x(), below ? f->tb->height() - 4 : 4));
    QWindow* window = f->windowHandle();
    bool released = false;
    // The release sent from inside the handler reports the end of tracking and so enters this
    // handler again. The flag is set before the release goes out; without it the nested call would
    // send another release. Below the thumb the trace is: press, page to 502, first line, release,
    // second line with 502.
    f->tb->OnChange = [&] {
        f->log << QStringLiteral("change:%1").arg(f->tb->Position());
        if (inside && !std::exchange(released, true))
            QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);
    };
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
    if (!inside)
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);
    // One page and the end of tracking, as a click whose release comes after the press has
    // been handled; no repeat left running to page on by itself.
    const QString step = QStringLiteral("change:%1").arg(expected);
    QCOMPARE(f->log, (QStringList{step, step}));
    // A slider keeps a repeat action while a press on the groove is being held, and pages on with
    // a timer. No action here means that the release ended it, even when it was handled before the
    // press had returned.
    QCOMPARE(f->tb->repeatAction(), QAbstractSlider::SliderNoAction);
    QCOMPARE(f->tb->value(), expected);
    // The next click on the groove is an ordinary one.
    f->log.clear();
    // From here on the handler just logs, and the releases are sent by the test itself after the
    // press.
    released = true;
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
    // While the button is down a repeat has to be set. This also shows that the probe can see one,
    // which gives the checks for no action their meaning.
    QCOMPARE(f->tb->repeatAction() != QAbstractSlider::SliderNoAction, true);
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);
    // The first click left the bar one page from 500, so the second ends at 504 below the thumb or
    // 496 above it.
    const QString next = QStringLiteral("change:%1").arg(below ? expected + 2 : expected - 2);
    QCOMPARE(f->log, (QStringList{next, next}));
    QCOMPARE(f->tb->repeatAction(), QAbstractSlider::SliderNoAction);
    // The test's handler refers to local variables, so the fixture's own one is put back before
    // they go out of scope.
    f->tb->OnChange = [this] { f->log << QStringLiteral("change:%1").arg(f->tb->Position()); };
}

void TestToolkitRules::trackBarKeys_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<int>("expected");
    // Up and Left lower the number and Down and Right raise it, because 0 is at the top; Home
    // therefore goes to 0 and End to 1000.
    QTest::newRow("Up") << 500 << Qt::Key_Up << 499;
    QTest::newRow("Down") << 500 << Qt::Key_Down << 501;
    QTest::newRow("Left") << 500 << Qt::Key_Left << 499;
    QTest::newRow("Right") << 500 << Qt::Key_Right << 501;
    QTest::newRow("PageUp") << 500 << Qt::Key_PageUp << 498;
    QTest::newRow("PageDown") << 500 << Qt::Key_PageDown << 502;
    QTest::newRow("Home") << 500 << Qt::Key_Home << 0;
    QTest::newRow("End") << 500 << Qt::Key_End << 1000;
    // At the end of the range a key cannot move the bar but is still reported: the test expects
    // "change:0" on the press and again on the release. SetPosition() differs here, as it is
    // silent when the position stays the same.
    QTest::newRow("Up at the top") << 0 << Qt::Key_Up << 0;
    QTest::newRow("PageDown at the bottom") << 1000 << Qt::Key_PageDown << 1000;
}

void TestToolkitRules::trackBarKeys() {
    QFETCH(int, from);
    QFETCH(Qt::Key, key);
    QFETCH(int, expected);
    f->tb->SetPosition(from);
    FocusControl(f->tb);
    f->log.clear();
    QWindow* window = f->windowHandle();
    const QString line = QStringLiteral("change:%1").arg(expected);
    // Press and release are sent apart to show which of them writes which line: the press moves
    // the bar and reports, and the release reports the same position once more.
    QTest::keyPress(window, key);
    QCOMPARE(f->log, QStringList{line});
    QTest::keyRelease(window, key);
    QCOMPARE(f->log, (QStringList{line, line}));
    QCOMPARE(QApplication::focusWidget(), f->tb);
}

void TestToolkitRules::trackBarTakesTheFormsValues() {
    // Another range and other steps than the fixture's: the bar keeps what it is given.
    f->tb->setRange(10, 50);
    f->tb->setSingleStep(3);
    f->tb->setPageStep(7);
    // 80 lies above the new range and is clamped to its end, 50, not to the 1000 of the fixture.
    f->tb->SetPosition(80);
    QCOMPARE(f->tb->Position(), 50);
    f->tb->SetPosition(20);
    FocusControl(f->tb);
    f->log.clear();
    QWindow* window = f->windowHandle();
    QTest::keyClick(window, Qt::Key_PageDown);
    QTest::keyClick(window, Qt::Key_Down);
    QTest::keyClick(window, Qt::Key_Home);
    // From 20 a page of 7 gives 27, a step of 3 gives 30, and Home goes to the new minimum, 10.
    // Every number appears twice, for the press and for the release.
    QCOMPARE(f->log, (QStringList{"change:27", "change:27", "change:30", "change:30", "change:10",
                                  "change:10"}));
}

// ---------------------------------------------------------------------------------------------
// 3. Radio group

void TestToolkitRules::radioFromCode_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QStringList>("expected");
    // The number appears twice because the handler logs the index and the item found checked: the
    // old item has to be unchecked before the handler runs.
    QTest::newRow("another item") << 2 << true << QStringList{"click:rg:2:2"};
    QTest::newRow("the current item") << 0 << true << QStringList{};
    // As with the check box, a disabled group still changes and reports when the program sets the
    // index.
    QTest::newRow("disabled group") << 1 << false << QStringList{"click:rg:1:1"};
}

void TestToolkitRules::radioFromCode() {
    QFETCH(int, index);
    QFETCH(bool, enabled);
    QFETCH(QStringList, expected);
    // The group starts with its first item checked. The row that sets index 0 and expects silence
    // depends on this.
    QCOMPARE(f->rg->ItemIndex(), 0);
    f->rg->setEnabled(enabled);
    f->rg->SetItemIndex(index);
    QCOMPARE(f->log, expected);
    QCOMPARE(f->rg->ItemIndex(), index);
    for (int i = 0; i < f->rg->ItemCount(); ++i)
        QCOMPARE(f->rg->Item(i)->isChecked(), i == index);
}

void TestToolkitRules::radioByUser_data() {
    QTest::addColumn<int>("item");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("unchecked item") << 1 << QStringList{"click:rg:1:1"};
    // Clicking the item that is already checked changes nothing and so runs no handler.
    QTest::newRow("checked item") << 0 << QStringList{};
}

void TestToolkitRules::radioByUser() {
    QFETCH(int, item);
    QFETCH(QStringList, expected);
    QRadioButton* target = f->rg->Item(item);
    click(target);
    QCOMPARE(f->log, expected);
    QCOMPARE(f->rg->ItemIndex(), item);
    QVERIFY(target->isChecked());
}

void TestToolkitRules::radioArrows_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<int>("expected");
    QTest::newRow("Down") << 1 << Qt::Key_Down << 2;
    QTest::newRow("Right") << 1 << Qt::Key_Right << 2;
    QTest::newRow("Up") << 1 << Qt::Key_Up << 0;
    QTest::newRow("Left") << 1 << Qt::Key_Left << 0;
    // The arrows go round inside the group and do not leave it: down from item 2 comes to 0, and
    // up from 0 comes to 2.
    QTest::newRow("Down wraps") << 2 << Qt::Key_Down << 0;
    QTest::newRow("Up wraps") << 0 << Qt::Key_Up << 2;
}

void TestToolkitRules::radioArrows() {
    QFETCH(int, from);
    // This local hides the helper function of the same name, so the helper is called as ::key in
    // this test.
    QFETCH(Qt::Key, key);
    QFETCH(int, expected);
    // Item and focus have to start at the same place, since the arrow moves both. Setting the
    // index logs a line for items other than 0, which the clear below removes.
    f->rg->SetItemIndex(from);
    FocusControl(f->rg->Item(from));
    f->log.clear();
    ::key(f.get(), key);
    QCOMPARE(QApplication::focusWidget(), f->rg->Item(expected));
    // One argument fills both places: from 1, Down has to give "click:rg:2:2". Focus and check
    // mark move together, with a single handler call.
    QCOMPARE(f->log, QStringList{QStringLiteral("click:rg:%1:%1").arg(expected)});
}

// ---------------------------------------------------------------------------------------------
// 4. Focus

void TestToolkitRules::focusOnFocusedControlDoesNothing() {
    FocusControl(f->edA);
    f->edA->setText(QStringLiteral("abc"));
    // Entering a field from code selects its whole text. With the caret set and nothing selected,
    // a second entry would show up as a selection even if no handler ran.
    f->edA->setCursorPosition(1);
    f->log.clear();
    FocusControl(f->edA);
    QCOMPARE(f->log, QStringList{});
    QVERIFY(!f->edA->hasSelectedText());
}

void TestToolkitRules::focusRunsLeaveThenEnter() {
    FocusControl(f->edA);
    f->log.clear();
    FocusControl(f->edB);
    // The old control's leave handler comes first. A program can therefore check or store a
    // field's content before the next control is entered.
    QCOMPARE(f->log, (QStringList{"exit:edA", "enter:edB"}));
    QCOMPARE(QApplication::focusWidget(), f->edB);
    // Through a control without handlers.
    f->log.clear();
    FocusControl(f->bu);
    FocusControl(f->edC);
    // The log holds both moves: going to the button writes the exit, and going on to edC writes
    // the enter. The button adds nothing, and edB is not left a second time.
    QCOMPARE(f->log, (QStringList{"exit:edB", "enter:edC"}));
}

void TestToolkitRules::focusHandlerThatMovesFocusWins_data() {
    QTest::addColumn<bool>("fromLeave");
    QTest::addColumn<QStringList>("expected");
    // When edA's leave handler moves the focus on, edB is passed over completely: it is neither
    // entered nor left. When edB's enter handler does it, edB has been entered and so is also left
    // again.
    QTest::newRow("leave handler") << true << QStringList{"exit:edA", "enter:edC"};
    QTest::newRow("enter handler")
        << false << QStringList{"exit:edA", "enter:edB", "exit:edB", "enter:edC"};
}

void TestToolkitRules::focusHandlerThatMovesFocusWins() {
    QFETCH(bool, fromLeave);
    QFETCH(QStringList, expected);
    FocusControl(f->edA);
    f->log.clear();
    TEdit* mover = fromLeave ? f->edA : f->edB;
    // A reference to the handler slot itself, so the assignment below replaces the handler on the
    // chosen field and one body serves both rows.
    Handler& handler = fromLeave ? mover->OnExit : mover->OnEnter;
    handler = [this, fromLeave, mover] {
        f->log << (fromLeave ? QStringLiteral("exit:") : QStringLiteral("enter:")) +
                      mover->objectName();
        FocusControl(f->edC);
    };
    // The nested FocusControl(edC) runs while this call is still at work. This outer call has to
    // notice that and not put the focus on edB afterwards.
    FocusControl(f->edB);
    QCOMPARE(f->log, expected);
    QCOMPARE(QApplication::focusWidget(), f->edC);

    // edB, left before it was entered, is not left again.
    f->log.clear();
    FocusControl(f->buEnd);
    QCOMPARE(f->log, QStringList{"exit:edC"});
}

void TestToolkitRules::focusSwitchingProgramsRunsNoHandler() {
    FocusControl(f->edA);
    f->edA->setText(QStringLiteral("12"));
    f->edA->setCursorPosition(1);
    f->log.clear();

    // Another program's window comes to the front, then ours again.
    QWidget other;
    auto* otherEdit = new QLineEdit(&other);
    other.setGeometry(400, 300, 120, 40);
    other.show();
    other.activateWindow();
    // Activation is settled by the window system and arrives later as an event, so the test waits
    // for it in both directions.
    QVERIFY(QTest::qWaitForWindowActive(&other));
    // Shows that the focus really went to the other window; otherwise the empty log further down
    // would prove nothing.
    QCOMPARE(QApplication::focusWidget(), otherEdit);
    f->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.get()));

    QCOMPARE(QApplication::focusWidget(), f->edA);
    QCOMPARE(f->log, QStringList{});
    // Coming back to the window is not entering the field: an entry would have selected the text
    // and moved the caret from 1.
    QCOMPARE(f->edA->cursorPosition(), 1);

    // The field is still the one entered: leaving it runs its leave handler once.
    FocusControl(f->edB);
    QCOMPARE(f->log, (QStringList{"exit:edA", "enter:edB"}));
}

void TestToolkitRules::focusRefusesDisabledOrHidden_data() {
    QTest::addColumn<bool>("hide");
    QTest::newRow("disabled") << false;
    QTest::newRow("hidden") << true;
}

void TestToolkitRules::focusRefusesDisabledOrHidden() {
    QFETCH(bool, hide);
    FocusControl(f->edA);
    f->log.clear();
    if (hide)
        f->edB->hide();
    else
        f->edB->setEnabled(false);
    // Stays empty if nothing is thrown, so a call that is wrongly accepted fails at the comparison
    // of the text.
    QString text;
    try {
        FocusControl(f->edB);
    } catch (const EAppError& e) {
        text = e.text();
    }
    QCOMPARE(text, QStringLiteral("Impossible de focaliser une fenêtre désactivée ou invisible"));
    // The target is checked before anything is done: edA's leave handler has not run and edA keeps
    // the focus. A caller that catches the error finds the form as it was.
    QCOMPARE(f->log, QStringList{});
    QCOMPARE(QApplication::focusWidget(), f->edA);
}

// ---------------------------------------------------------------------------------------------
// 5. Mouse press

void TestToolkitRules::pressDroppedWhenFocusEndsElsewhere_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("refocus");
    QTest::addColumn<QStringList>("expected");
    // Order of events when the focus is taken back: the press moves the focus away from edA, its
    // leave handler runs and calls FocusControl(edA), and edA is entered again. The pressed
    // control no longer has the focus, so the press is dropped and no click follows.
    const QString exitA = QStringLiteral("exit:edA"), enterA = QStringLiteral("enter:edA");
    QTest::newRow("button") << "bu" << false << QStringList{exitA, "click:bu"};
    QTest::newRow("button, focus taken back") << "bu" << true << QStringList{exitA, enterA};
    QTest::newRow("check box") << "cb" << false << QStringList{exitA, "click:cb:1"};
    QTest::newRow("check box, focus taken back") << "cb" << true << QStringList{exitA, enterA};
    QTest::newRow("radio item") << "rg1" << false << QStringList{exitA, "click:rg:1:1"};
    QTest::newRow("radio item, focus taken back") << "rg1" << true << QStringList{exitA, enterA};
}

void TestToolkitRules::pressDroppedWhenFocusEndsElsewhere() {
    QFETCH(QString, target);
    QFETCH(bool, refocus);
    QFETCH(QStringList, expected);
    FocusControl(f->edA);
    f->log.clear();
    // Replaces the fixture's leave handler, so it writes the same line itself. The enter handler
    // stays the fixture's own and writes "enter:edA".
    f->edA->OnExit = [this, refocus] {
        f->log << QStringLiteral("exit:edA");
        if (refocus)
            FocusControl(f->edA);
    };
    QWidget* w = f->byName(target);
    click(w);
    QCOMPARE(f->log, expected);
    // Without the refocus the clicked control keeps the focus, including the button and check box
    // that Tab passes over.
    QCOMPARE(QApplication::focusWidget(), refocus ? f->edA : w);
    // The states are checked besides the log, because a dropped press must also leave the check
    // mark and the chosen item alone.
    QCOMPARE(f->cb->isChecked(), target == QLatin1String("cb") && !refocus);
    QCOMPARE(f->rg->ItemIndex(), target == QLatin1String("rg1") && !refocus ? 1 : 0);
}

// The same through a real X server: the pointer moved and pressed by xdotool (XTEST), the
// events coming back to Qt from the server.
void TestToolkitRules::realPressDroppedWhenFocusEndsElsewhere() {
    // The simulated variant runs on every platform; this one needs a server that xdotool can talk
    // to, and is skipped elsewhere.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs the X server of the Xvfb run");
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty())
        QSKIP("xdotool is not installed");
    QFETCH(QString, target);
    QFETCH(bool, refocus);
    QFETCH(QStringList, expected);
    FocusControl(f->edA);
    f->log.clear();
    f->edA->OnExit = [this, refocus] {
        f->log << QStringLiteral("exit:edA");
        if (refocus)
            FocusControl(f->edA);
    };
    QWidget* w = f->byName(target);
    int releases = 0;
    // Counts the button releases that reach the control. Returning false lets them go on to the
    // control, so counting does not change what is being tested.
    class ReleaseCounter : public QObject {
    public:
        explicit ReleaseCounter(int& count) : m_count(count) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::MouseButtonRelease)
                ++m_count;
            return false;
        }

    private:
        int& m_count;
    } counter(releases);
    w->installEventFilter(&counter);
    // xdotool works in screen coordinates, so the point is mapped to the screen and not to the
    // window.
    const QPoint at = w->mapToGlobal(clickPoint(w));
    // The server handles the move before the click (no --sync: it waits for a move that does
    // not come when the pointer is already there).
    QCOMPARE(QProcess::execute(xdotool, {QStringLiteral("mousemove"), QString::number(at.x()),
                                         QString::number(at.y()), QStringLiteral("click"),
                                         QStringLiteral("1")}),
             0);
    // xdotool may finish before Qt has read the events from the server. The release is the last
    // event of the click, so once it has arrived the press has been dealt with; what is still
    // queued is flushed before the log is compared.
    QTRY_COMPARE(releases, 1);
    QVERIFY(flushEvents());
    QCOMPARE(f->log, expected);
    QCOMPARE(QApplication::focusWidget(), refocus ? f->edA : w);
    w->removeEventFilter(&counter);
}

// ---------------------------------------------------------------------------------------------
// 6 and 8. Keys

void TestToolkitRules::tabOrder_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("mods");
    QTest::addColumn<QString>("disabled");
    QTest::addColumn<QString>("expected");
    // QTest compares a value's type with that of its column when a row is filled, so the plain
    // strings are turned into QString here.
    auto row = [](const char* name, const char* from, Qt::Key key, Qt::KeyboardModifiers mods,
                  const char* disabled, const char* expected) {
        QTest::newRow(name) << QString::fromLatin1(from) << key << mods
                            << QString::fromLatin1(disabled) << QString::fromLatin1(expected);
    };
    const Qt::Key tab = Qt::Key_Tab, backtab = Qt::Key_Backtab;
    const Qt::KeyboardModifiers none = Qt::NoModifier, shift = Qt::ShiftModifier;
    // The group's checked item is item 2.
    row("skips one, into the group's checked item", "edA", tab, none, "", "rg2");
    row("out of the group", "rg2", tab, none, "", "edB");
    row("Shift+Tab into the group", "edB", tab, shift, "", "rg2");
    row("skips two", "edB", tab, none, "", "edC");
    row("skips a disabled one", "edB", tab, none, "edC", "buEnd");
    // A control without a tab stop still has a place in the list, and the search goes on from
    // there: after bu comes edC.
    row("from a control without tab stop", "bu", tab, none, "", "edC");
    row("wraps forward", "buEnd", tab, none, "", "edA");
    row("Shift+Tab wraps back", "edA", tab, shift, "", "buEnd");
    // Shift+Tab can arrive as the Tab key with Shift or as the separate Backtab key, so the
    // backward moves are tested with both.
    row("Backtab wraps back", "edA", backtab, shift, "", "buEnd");
    row("Shift+Tab skips", "edC", tab, shift, "", "edB");
    row("Shift+Tab skips a disabled one", "edA", backtab, shift, "buEnd", "edC");
    // With nothing focused the search begins at the start of the list and gives edA. Had edA held
    // the focus already, Tab would have gone to rg2.
    row("nothing focused", "", tab, none, "", "edA");
}

void TestToolkitRules::tabOrder() {
    QFETCH(QString, from);
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, mods);
    QFETCH(QString, disabled);
    QFETCH(QString, expected);
    // Has to happen before the key is sent, since the checked item decides where Tab enters the
    // group.
    f->rg->SetItemIndex(2);
    if (!from.isEmpty())
        FocusControl(f->byName(from));
    if (!disabled.isEmpty())
        f->byName(disabled)->setEnabled(false);
    f->logKeys();
    f->log.clear();
    ::key(f.get(), key, mods);
    QCOMPARE(QApplication::focusWidget(), f->byName(expected));
    // Taken by the window: no key preview, no character.
    QCOMPARE(entries(f->log, "down:"), QStringList{});
    QCOMPARE(entries(f->log, "press:"), QStringList{});
}

void TestToolkitRules::arrowsMoveFocus_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<QString>("disabled");
    QTest::addColumn<QString>("expected");
    auto row = [](const char* name, const char* from, Qt::Key key, const char* disabled,
                  const char* expected) {
        QTest::newRow(name) << QString::fromLatin1(from) << key << QString::fromLatin1(disabled)
                            << QString::fromLatin1(expected);
    };
    // The neighbour of cb in the list is the group, entered at its checked item, here item 0. cb
    // itself has no tab stop, and that does not stop the arrows from leaving it or coming to it.
    row("Right, tab stops ignored", "cb", Qt::Key_Right, "", "rg0");
    row("Left", "cb", Qt::Key_Left, "", "edA");
    row("Down", "bu", Qt::Key_Down, "", "edC");
    row("Up to a control without tab stop", "bu", Qt::Key_Up, "", "tb");
    // From bu the next entry is edC, which is disabled, so the search goes one further to buEnd.
    row("skips a disabled one", "bu", Qt::Key_Right, "edC", "buEnd");
    row("wraps forward", "buEnd", Qt::Key_Down, "", "edA");
    // Going back from cb, the first entry is disabled, so the search passes the start of the list
    // and continues at its end.
    row("wraps back", "cb", Qt::Key_Up, "edA", "buEnd");
}

void TestToolkitRules::arrowsMoveFocus() {
    QFETCH(QString, from);
    QFETCH(Qt::Key, key);
    QFETCH(QString, disabled);
    QFETCH(QString, expected);
    FocusControl(f->byName(from));
    if (!disabled.isEmpty())
        f->byName(disabled)->setEnabled(false);
    f->logKeys();
    f->log.clear();
    ::key(f.get(), key);
    QCOMPARE(QApplication::focusWidget(), f->byName(expected));
    QCOMPARE(entries(f->log, "down:"), QStringList{});
    // An arrow that moves the focus must not also work the control it reaches; entering the radio
    // group, for instance, checks no item.
    QCOMPARE(entries(f->log, "click:"), QStringList{});
}

void TestToolkitRules::arrowsLeftToControl_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("mods");
    QTest::newRow("edit field") << "edA" << Qt::Key_Left << Qt::KeyboardModifiers{};
    QTest::newRow("track bar") << "tb" << Qt::Key_Down << Qt::KeyboardModifiers{};
    // The arrows of the numeric keypad carry Qt::KeypadModifier and are not used for moving the
    // focus. They go through the preview like other keys, so a program can give them a meaning of
    // its own.
    QTest::newRow("keypad arrow on a button")
        << "bu" << Qt::Key_Left << Qt::KeyboardModifiers{Qt::KeypadModifier};
    QTest::newRow("keypad arrow on a check box")
        << "cb" << Qt::Key_Down << Qt::KeyboardModifiers{Qt::KeypadModifier};
    QTest::newRow("keypad arrow on a radio item")
        << "rg0" << Qt::Key_Right << Qt::KeyboardModifiers{Qt::KeypadModifier};
}

void TestToolkitRules::arrowsLeftToControl() {
    QFETCH(QString, from);
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, mods);
    QWidget* control = f->byName(from);
    FocusControl(control);
    // Set after the focus move, since entering edA from code selects its text. Caret 2 leaves room
    // for Left to show an effect.
    f->edA->setText(QStringLiteral("abc"));
    f->edA->setCursorPosition(2);
    f->tb->SetPosition(500);
    f->logKeys();
    f->log.clear();
    ::key(f.get(), key, mods);
    // The key reaches the preview and then the control, which moves neither focus nor item.
    QCOMPARE(QApplication::focusWidget(), control);
    QCOMPARE(entries(f->log, "down:").size(), 1);
    QCOMPARE(entries(f->log, "click:"), QStringList{});
    QCOMPARE(f->rg->ItemIndex(), 0);
    // The edit field uses the key itself: Left takes the caret from 2 to 1.
    if (control == f->edA)
        QCOMPARE(f->edA->cursorPosition(), 1);
    // The bar uses it too: Down takes it one step, from 500 to 501.
    if (control == f->tb)
        QCOMPARE(f->tb->Position(), 501);
}

void TestToolkitRules::enterClicksFocusedButton_data() {
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("mods");
    QTest::addColumn<bool>("clicks");
    QTest::newRow("Return") << Qt::Key_Return << Qt::KeyboardModifiers{} << true;
    QTest::newRow("keypad Enter") << Qt::Key_Enter << Qt::KeyboardModifiers{Qt::KeypadModifier}
                                  << true;
    // With Shift, Ctrl or Alt the key is not a click but an ordinary key, which the preview sees.
    QTest::newRow("Shift+Return") << Qt::Key_Return << Qt::KeyboardModifiers{Qt::ShiftModifier}
                                  << false;
    QTest::newRow("Ctrl+Return") << Qt::Key_Return << Qt::KeyboardModifiers{Qt::ControlModifier}
                                 << false;
    QTest::newRow("Alt+Return") << Qt::Key_Return << Qt::KeyboardModifiers{Qt::AltModifier}
                                << false;
}

void TestToolkitRules::enterClicksFocusedButton() {
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, mods);
    QFETCH(bool, clicks);
    FocusControl(f->buEnd);
    f->logKeys();
    f->log.clear();
    ::key(f.get(), key, mods);
    // The whole log is compared here: a key that clicks the button is used up, so neither the
    // preview nor another handler may add a line.
    if (clicks)
        QCOMPARE(f->log, QStringList{"click:buEnd"});
    else
        QCOMPARE(entries(f->log, "click:"), QStringList{});
    // The modifier key pressed first is logged as "mod:" and is not counted, so the combinations
    // give one line, for Return itself.
    QCOMPARE(entries(f->log, "down:").size(), clicks ? 0 : 1);
    QCOMPARE(QApplication::focusWidget(), f->buEnd);
}

void TestToolkitRules::previewSeesKeyBeforeControl() {
    FocusControl(f->edA);
    f->logKeys();
    f->log.clear();
    ::key(f.get(), Qt::Key_X);
    // The preview runs before the field has the character, then the key-press handler.
    QCOMPARE(f->log, (QStringList{"down:X:", "press:120"}));
    // The logging key-press handler left code 120, the letter x, unchanged, so the character
    // arrives in the field.
    QCOMPARE(f->edA->text(), QStringLiteral("x"));
}

void TestToolkitRules::previewOncePerKey_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("focusLost"); // the preview leaves no control focused (an error box)
    QTest::newRow("radio item (inside the group)") << "rg1" << false;
    QTest::newRow("button") << "bu" << false;
    QTest::newRow("edit field") << "edA" << false;
    QTest::newRow("nothing focused") << "" << false;
    QTest::newRow("button, the focus lost in the preview") << "bu" << true;
    QTest::newRow("edit field, the focus lost in the preview") << "edA" << true;
}

// Qt offers a key that a control ignores to its parent, and so on up to the window, so one key
// passes several widgets. The preview must run once for it, however deep the focused control lies
// and even if the focus is gone by the time the key is passed on.
void TestToolkitRules::previewOncePerKey() {
    QFETCH(QString, focus);
    QFETCH(bool, focusLost);
    if (!focus.isEmpty())
        FocusControl(f->byName(focus));
    f->logKeys();
    if (focusLost) {
        // The logging handler is copied and captured by value, because the next assignment
        // replaces it; the new one calls the copy and then removes the focus.
        const auto log = f->rules->onKeyDown;
        f->rules->onKeyDown = [log](QKeyEvent& key) {
            log(key);
            if (QWidget* w = QApplication::focusWidget())
                w->clearFocus();
        };
    }
    f->log.clear();
    // F5 is ignored by every control and passed on to the parents.
    ::key(f.get(), Qt::Key_F5);
    const QStringList seen = entries(f->log, "down:");
    QCOMPARE(seen.size(), 1);
    // Compared by its beginning, since with an edit field focused the line goes on with a colon
    // and the field's text.
    QVERIFY(seen[0].startsWith(QLatin1String("down:F5")));
}

void TestToolkitRules::keyRepeats_data() {
    // Key events of one key (X key code 10) sent to the focused button, each "press" or
    // "release", "+r" when Qt marked it a repeat, "@t" its time (0: none given).
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("seen"); // the preview's presses and the release handler
    QTest::newRow("marked by Qt") << QStringList{"press@100", "release+r@140", "press+r@140",
                                                 "release@200"}
                                  << QStringList{"down", "down+r", "up"};
    // X gives each repeat as a release and a press of the same time; when the press comes a
    // moment after its release Qt has not marked them.
    QTest::newRow("press after its release, same time")
        << QStringList{"press@100",   "release@140", "press@140",
                       "release@180", "press@180",   "release@230"}
        << QStringList{"down", "down+r", "down+r", "up"};
    // Here the second press comes 160 ms after the release, with a time of its own, so the release
    // was a real one and is reported.
    QTest::newRow("two presses") << QStringList{"press@100", "release@140", "press@300",
                                                "release@350"}
                                 << QStringList{"down", "up", "down", "up"};
    // Two times of 0 are equal but say nothing, so they must not be taken for a repeat.
    QTest::newRow("no times given") << QStringList{"press@0", "release@0", "press@0", "release@0"}
                                    << QStringList{"down", "up", "down", "up"};
}

// A release cannot be judged when it arrives, because the press that would make it a repeat comes
// after it. In the unmarked row, release@140 followed by press@140 becomes one "down+r" and the
// release is left out; release@230 has no such press and becomes "up".
void TestToolkitRules::keyRepeats() {
    QFETCH(QStringList, events);
    QFETCH(QStringList, seen);
    FocusControl(f->bu);
    QStringList got;
    // These handlers replace the form's own and record the repeat mark as the program would see
    // it, which can differ from the mark on the event that was sent.
    f->rules->onKeyDown = [&got](QKeyEvent& k) {
        got << (k.isAutoRepeat() ? QStringLiteral("down+r") : QStringLiteral("down"));
    };
    f->rules->onKeyUp = [&got](QKeyEvent& k) {
        got << (k.isAutoRepeat() ? QStringLiteral("up+r") : QStringLiteral("up"));
    };
    for (const QString& e : events) {
        const bool press = e.startsWith(QLatin1String("press"));
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_1, Qt::NoModifier,
                        10, 0, 0, QStringLiteral("1"), e.contains(u'+'));
        // The time is what follows the "@": "release+r@140" gives 140. QKeyEvent's constructor
        // takes no time, so it is set afterwards.
        event.setTimestamp(e.section(u'@', 1).toULong());
        QApplication::sendEvent(f->bu, &event);
    }
    // The last release acts once it is known to be no repeat.
    QTRY_COMPARE(got, seen);
    // Both handlers refer to the local list, so they are removed before it goes out of scope.
    f->rules->onKeyDown = nullptr;
    f->rules->onKeyUp = nullptr;
}

void TestToolkitRules::keyPressFilter() {
    FocusControl(f->edA);
    QList<int> seen;
    f->edA->OnKeyPress = [&seen](int& code) {
        seen << code;
        // Setting the code to 0 drops the character. Codes below 32 are let through, so Backspace
        // and Return keep working; a filter that zeroed them too would stop the user from
        // correcting the field.
        if (code >= 32 && (code < '0' || code > '9'))
            code = 0;
    };
    for (const Qt::Key k :
         {Qt::Key_1, Qt::Key_A, Qt::Key_2, Qt::Key_Backspace, Qt::Key_3, Qt::Key_Return})
        ::key(f.get(), k);
    QCOMPARE(seen, (QList<int>{'1', 'a', '2', 8, '3', 13}));
    // Step by step: "1"; the a is dropped; "12"; Backspace gives "1"; "13"; Return adds nothing.
    QCOMPARE(f->edA->text(), QStringLiteral("13"));
}

void TestToolkitRules::deleteKeyIsNoCharacter() {
    // Under X11 the Delete key carries the text "\x7f"; it is a key, not a character.
    FocusControl(f->edA);
    f->edA->setText(QStringLiteral("12"));
    f->edA->setCursorPosition(0);
    QList<int> seen;
    f->edA->OnKeyPress = [&seen](int& code) {
        seen << code;
        // The code of "\x7f" is 127, above the digits, so this filter would drop it if Delete were
        // handed over as a character, and nothing would be deleted.
        if (code >= 32 && (code < '0' || code > '9'))
            code = 0;
    };
    // Sent with its text spelled out, so that the key looks as it does under X11 on the offscreen
    // platform too.
    QTest::sendKeyEvent(QTest::Click, f->windowHandle(), Qt::Key_Delete, QStringLiteral("\x7f"),
                        Qt::NoModifier);
    QCOMPARE(seen, QList<int>{});
    // The caret stood at 0, so Delete takes the 1 and leaves the 2.
    QCOMPARE(f->edA->text(), QStringLiteral("2"));
}

// ---------------------------------------------------------------------------------------------
// 7. Edit field

void TestToolkitRules::editSelectsTextOnEnter_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("selected");
    QTest::newRow("Shift+Tab") << "tab"
                               << "123";
    QTest::newRow("code") << "code"
                          << "123";
    QTest::newRow("mouse") << "mouse"
                           << "";
}

void TestToolkitRules::editSelectsTextOnEnter() {
    QFETCH(QString, how);
    QFETCH(QString, selected);
    FocusControl(f->edC);
    f->edB->setText(QStringLiteral("123"));
    // Leaves the field with a caret and no selection, so a selection seen later can only come from
    // entering it.
    f->edB->setCursorPosition(1);
    f->log.clear();
    // The selection is read inside the enter handler, which shows that the text is already
    // selected when the handler runs and not some time after. With the mouse nothing is selected
    // at that point.
    f->edB->OnEnter = [this] { f->log << QStringLiteral("enter:edB:") + f->edB->selectedText(); };
    // From edC, Shift+Tab goes back to edB, the stop before it, as bu and tb are skipped.
    if (how == QLatin1String("tab"))
        key(f.get(), Qt::Key_Tab, Qt::ShiftModifier);
    else if (how == QLatin1String("code"))
        FocusControl(f->edB);
    else
        click(f->edB);
    QCOMPARE(f->log, (QStringList{"exit:edC", "enter:edB:" + selected}));
}

void TestToolkitRules::editExitErrorTakesFocusBack_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("raised");
    QTest::newRow("Tab") << "tab" << false;
    QTest::newRow("mouse on a button") << "mouse" << false;
    // Who started the move decides where the error goes. For a key or a click there is no caller
    // to catch it, so a box shows it; FocusControl() passes it on to the code that called it, and
    // no box appears.
    QTest::newRow("FocusControl") << "code" << true;
}

void TestToolkitRules::editExitErrorTakesFocusBack() {
    QFETCH(QString, how);
    QFETCH(bool, raised);
    FocusControl(f->edA);
    f->edA->setText(QStringLiteral("abc"));
    f->edA->setCursorPosition(1);
    f->log.clear();
    // Stands for a field whose content is refused when the user leaves it. The line is written
    // before the error is raised, so the log counts the attempts to leave.
    f->edA->OnExit = [this] {
        f->log << QStringLiteral("exit:edA");
        RaiseError(QStringLiteral("Adresse refusée"));
    };
    const BoxWatcher boxes;
    QString caught;
    if (how == QLatin1String("tab")) {
        key(f.get(), Qt::Key_Tab);
    } else if (how == QLatin1String("mouse")) {
        click(f->bu);
    } else {
        try {
            FocusControl(f->edB);
        } catch (const EAppError& e) {
            caught = e.text();
        }
    }
    // The box shows the message with a full stop added, while the exception carries the text as it
    // was raised.
    const QStringList shown =
        raised ? QStringList{} : QStringList{QStringLiteral("Adresse refusée.")};
    // Waits until the box has come up, then lets pending events run and compares again, so that a
    // second box or a late one is noticed too. In the FocusControl row the list is empty from the
    // start, and the second comparison is the one that counts.
    QTRY_COMPARE(boxes.texts(), shown);
    QVERIFY(flushEvents());
    QCOMPARE(boxes.texts(), shown);
    QCOMPARE(caught, raised ? QStringLiteral("Adresse refusée") : QString());

    // The form is brought to the front again first, because focusWidget() looks at the active
    // window and a box may have taken that place.
    f->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.get()));
    QCOMPARE(QApplication::focusWidget(), f->edA);
    // The caret was at 1 with nothing selected, so the full selection comes from giving the focus
    // back: the user can type over the refused text at once. No "enter:edA" is logged for this
    // return.
    QCOMPARE(f->edA->selectedText(), QStringLiteral("abc"));
    // The leave handler ran once; nothing else was entered or clicked.
    QCOMPARE(f->log, QStringList{"exit:edA"});
}

// ---------------------------------------------------------------------------------------------
// 9. Image

void TestToolkitRules::imageDrawsOverWhiteSurface() {
    TImage* im = f->im;
    // The surface does not exist until something is drawn; code that reads it earlier gets a null
    // image.
    QVERIFY(im->Canvas().isNull());

    int paints = 0;
    // Counts paint events and passes them on, to show that drawing on the surface also has the
    // control repainted without a further call.
    class PaintCounter : public QObject {
    public:
        explicit PaintCounter(int& count) : m_count(count) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                ++m_count;
            return false;
        }

    private:
        int& m_count;
    } counter(paints);
    im->installEventFilter(&counter);

    // The circle fills a square with the same margin on every side. Margin 0 covers the whole 16
    // by 16 pixels except the corners; margin 4 covers 4 to 11 in both directions.
    auto circle = [im](const QColor& colour, int inset) {
        im->Draw([&](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(QRect(inset, inset, 16 - 2 * inset, 16 - 2 * inset));
        });
    };
    circle(Qt::red, 0);
    QCOMPARE(im->Canvas().size(), QSize(16, 16));
    // The corners lie outside the circle, so they show the colour the new surface was filled with.
    QCOMPARE(im->Canvas().pixelColor(0, 0), QColor(Qt::white));
    QCOMPARE(im->Canvas().pixelColor(15, 15), QColor(Qt::white));
    QCOMPARE(im->Canvas().pixelColor(8, 8), QColor(Qt::red));
    // The repaint comes through the event loop and not inside Draw(), so the test waits for it.
    QTRY_VERIFY(paints > 0);

    const int before = paints;
    circle(Qt::green, 4);
    const QImage& canvas = im->Canvas();
    QCOMPARE(canvas.pixelColor(8, 8), QColor(Qt::green));
    // Pixel (2, 8) is outside the green circle, which starts at 4, and inside the red one. It
    // staying red shows that a second Draw() goes over the first one's picture and does not start
    // from a fresh white surface.
    QCOMPARE(canvas.pixelColor(2, 8), QColor(Qt::red));
    QCOMPARE(canvas.pixelColor(0, 0), QColor(Qt::white));
    QCOMPARE(canvas.pixelColor(15, 0), QColor(Qt::white));
    QTRY_VERIFY(paints > before);

    // grab() paints the control itself, so it comes after the paint counts have been checked. It
    // shows that the control displays the same picture as its surface holds.
    const QImage shown = im->grab().toImage();
    QCOMPARE(shown.pixelColor(8, 8), QColor(Qt::green));
    QCOMPARE(shown.pixelColor(2, 8), QColor(Qt::red));
    QCOMPARE(shown.pixelColor(0, 0), QColor(Qt::white));
    im->removeEventFilter(&counter);
}

int main(int argc, char** argv) {
    return RunWidgetTest<TestToolkitRules>(argc, argv);
}

#include "tst_toolkitrules.moc"
