// SPDX-License-Identifier: GPL-3.0-or-later
// What the window tells screen readers (Qt 6.8 and newer): the lamp's new state and a reported
// speed, once per change and never more often than the control paints, seen in process through
// Qt's accessibility update handler, against the simulated unit over loopback UDP.
#include "FormFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QTest>

using namespace velloran;
using namespace velloran::test;

namespace {

struct Said {
    QObject* from;
    QString text;
    bool urgent;
};

// Every announcement made while it lives; every other accessibility event goes nowhere.
class Listener {
public:
    Listener() {
        s_said = &said;
        QAccessible::installUpdateHandler(&Listener::handle);
    }
    ~Listener() {
        QAccessible::installUpdateHandler(nullptr);
        s_said = nullptr;
    }
    std::vector<Said> said;

private:
    static void handle(QAccessibleEvent* event) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        if (event->type() == QAccessible::Announcement && s_said) {
            auto* a = static_cast<QAccessibleAnnouncementEvent*>(event);
            s_said->push_back({a->object(), a->message(),
                               a->politeness() == QAccessible::AnnouncementPoliteness::Assertive});
        }
#else
        Q_UNUSED(event)
#endif
    }
    static inline std::vector<Said>* s_said = nullptr;
};

// Counts a widget's paints.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

QString systemReport(std::uint8_t sub) {
    return QStringLiteral("00 01 03 00 05 00 00 00 00 %1 00 00 00")
        .arg(sub, 2, 16, QLatin1Char('0'))
        .toUpper();
}

QString speedReport(int speed) {
    return QStringLiteral("00 09 03 00 06 00 00 C0 03 %1 %2 00 00")
        .arg(speed >> 8, 2, 16, QLatin1Char('0'))
        .arg(speed & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace

class TestAnnouncements : public QObject {
    Q_OBJECT
private slots:
    void init();
    void lamp();
    void speed();
};

void TestAnnouncements::init() {
    if (QT_VERSION < QT_VERSION_CHECK(6, 8, 0))
        QSKIP("announcements to screen readers need Qt 6.8 (QAccessibleAnnouncementEvent)");
}

// Each new state of the lamp once, from the status label, urgent for Stop and Surcharge; a
// report of the state already shown says nothing, also after the label has painted again.
void TestAnnouncements::lamp() {
    FormFixture f;
    Listener l;
    QVERIFY(f.discover());
    const struct {
        std::uint8_t sub;
        const char* said; // nullptr: nothing
        bool urgent;
    } steps[] = {
        {0x01, "État de la voie : Go", false},       {0x01, nullptr, false},
        {0x00, "État de la voie : Stop", true},      {0x00, nullptr, false},
        {0x0A, "État de la voie : Surcharge", true}, {0x01, "État de la voie : Go", false},
    };
    std::size_t expected = 0;
    for (const auto& step : steps) {
        f.sim.send(frameOf(systemReport(step.sub)));
        QVERIFY(f.settle());
        if (step.said) {
            ++expected;
            QTRY_COMPARE_WITH_TIMEOUT(l.said.size(), expected, TimeoutMs);
            const Said& s = l.said.back();
            QCOMPARE(s.from, f.form.lbStatus);
            QCOMPARE(s.text, QString::fromUtf8(step.said));
            QCOMPARE(s.urgent, step.urgent);
        } else {
            f.form.repaint(); // the label paints: a pending announcement would go out now
            QCOMPARE(l.said.size(), expected);
        }
    }
}

// Reported speeds of the selected locomotive from the speed field: never more announcements
// than the field's paints, the last one the speed shown, none for a repeat of it or for another
// locomotive's speed.
void TestAnnouncements::speed() {
    FormFixture f;
    QVERIFY(f.selectLoco(Dcc, 3));
    f.sim.setAnswering(false);
    f.form.repaint(); // the selection's own speed report is said before the listener listens
    Listener l;
    PaintCounter paints(f.form.edSpeed);

    // A burst: each report is handled as it comes, the field paints at most once a frame.
    for (int speed : {100, 200, 300, 400, 500})
        f.sim.send(frameOf(speedReport(speed)));
    QVERIFY(f.settle());
    QTRY_VERIFY_WITH_TIMEOUT(
        !l.said.empty() && l.said.back().text == QStringLiteral("Vitesse : 500"), TimeoutMs);
    QVERIFY2(
        int(l.said.size()) <= paints.paints,
        qPrintable(
            QStringLiteral("%1 announcements, %2 paints").arg(l.said.size()).arg(paints.paints)));
    for (std::size_t i = 0; i < l.said.size(); ++i) {
        QCOMPARE(l.said[i].from, f.form.edSpeed);
        QVERIFY(!l.said[i].urgent);
        if (i > 0)
            QVERIFY(l.said[i].text != l.said[i - 1].text);
    }

    const std::size_t before = l.said.size();
    f.sim.send(frameOf(speedReport(500)));
    f.sim.send(frameOf(QStringLiteral("00 09 03 00 06 00 00 C0 04 01 F4 00 00"))); // DCC 4
    QVERIFY(f.settle());
    f.form.repaint();
    QCOMPARE(l.said.size(), before);

    f.sim.send(frameOf(speedReport(0)));
    QVERIFY(f.settle());
    QTRY_COMPARE_WITH_TIMEOUT(l.said.size(), before + 1, TimeoutMs);
    QCOMPARE(l.said.back().text, QStringLiteral("Vitesse : 0"));
}

QTEST_MAIN(TestAnnouncements)
#include "tst_announcements.moc"
