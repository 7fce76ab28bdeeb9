// SPDX-License-Identifier: GPL-3.0-or-later
// Painting once a frame: a window whose handlers pump events after every frame they send
// paints at most once per refresh of its screen, and a change after a quiet frame at once.
//
// Runs on the offscreen platform; with VELLORAN_TEST_XVFB=1 in an Xvfb of its own, on xcb,
// where the paints go to a real X server.
#include "FormInput.h"
#include "OwnXServer.h"
#include "PaintPacer.h"
#include "ToolkitRules.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

using namespace velloran;

namespace {
// A shown window with a check box to change and an edit field to type into.
class Form : public QWidget {
public:
    Form() : box(new TCheckBox(QStringLiteral("Auto"), this)), edit(new TEdit(this)) {
        resize(200, 80);
        box->setGeometry(8, 8, 44, 17);
        edit->setGeometry(8, 40, 97, 21);
    }
    TCheckBox* box;
    TEdit* edit;
};

// Records the state of a check box at each of its paints.
class PaintLog : public QObject {
public:
    explicit PaintLog(QCheckBox* box) : m_box(box) { box->installEventFilter(this); }
    ~PaintLog() override { m_box->removeEventFilter(this); }
    std::vector<bool> shown;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            shown.push_back(m_box->isChecked());
        return false;
    }

private:
    QCheckBox* m_box;
};

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

class TestPaintPacer : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void paintsAtOnceAfterAQuietFrame();
    void paintsOncePerFrameWhilePumping();

private:
    std::unique_ptr<Form> f;
};

void TestPaintPacer::init() {
    f = std::make_unique<Form>();
    QVERIFY(velloran::test::showActive(*f));
}

void TestPaintPacer::cleanup() {
    f.reset();
}

void TestPaintPacer::paintsAtOnceAfterAQuietFrame() {
    const auto* pacer = new PaintPacer(f.get());
    const std::int64_t frame = pacer->frameNs();
    QVERIFY2(frame >= 1000000 && frame <= 100000000, qPrintable(QString::number(frame)));
    PaintLog paints(f->box);
    // After a frame with no paint, a change is painted by the next pump, as without pacing.
    for (int i = 0; i < 3; ++i) {
        QTest::qWait(static_cast<int>(2 * frame / 1000000) + 5);
        paints.shown.clear();
        f->box->SetChecked(!f->box->isChecked());
        PumpEvents();
        QCOMPARE(paints.shown, std::vector<bool>{f->box->isChecked()});
    }
}

void TestPaintPacer::paintsOncePerFrameWhilePumping() {
    const auto* pacer = new PaintPacer(f.get());
    const std::int64_t frame = pacer->frameNs();
    PaintLog paints(f->box);
    QTest::qWait(static_cast<int>(2 * frame / 1000000) + 5);
    paints.shown.clear();
    // A change and a pump each time, as a report handler that answers does: the window paints
    // once a frame, not once a pump, and input is still handled by each pump meanwhile.
    f->edit->setFocus();
    f->edit->clear();
    constexpr int Changes = 200;
    const std::int64_t start = nowNs();
    for (int i = 0; i < Changes; ++i) {
        f->box->SetChecked(!f->box->isChecked());
        QCoreApplication::postEvent(f->edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_A,
                                                           Qt::NoModifier, QStringLiteral("a")));
        PumpEvents();
        QCOMPARE(f->edit->text().size(), i + 1);
    }
    const std::int64_t took = nowNs() - start;
    const auto frames = static_cast<std::size_t>(took / frame);
    QVERIFY2(
        paints.shown.size() <= frames + 2,
        qPrintable(QStringLiteral("%1 paints in %2 frames").arg(paints.shown.size()).arg(frames)));
    // The last state is shown at the end of the frame.
    const bool last = f->box->isChecked();
    QTRY_VERIFY_WITH_TIMEOUT(!paints.shown.empty() && paints.shown.back() == last, 1000);
}

int main(int argc, char** argv) {
    return velloran::test::RunWidgetTest<TestPaintPacer>(argc, argv);
}

#include "tst_paintpacer.moc"
