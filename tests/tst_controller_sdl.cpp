// SPDX-License-Identifier: GPL-3.0-or-later
// Game controllers through SDL against the window and the simulated unit over loopback UDP.
// The controllers are SDL's own virtual ones (attached in this process, with Rumble and SetLED
// callbacks), so the whole road runs: SDL's events, the mapping, the queue, the window's
// handlers, the frames on the wire, and the feedback of the unit's reports.
#include "Boundary.h"
#include "FormFixture.h"
#include "ListText.h"
#include "LocomotivePicker.h"
#include "LocomotiveSession.h"
#include "PadBridge.h"
#include "VirtualPadDesc.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <SDL.h>
#include <array>
#include <memory>
#include <mutex>

using namespace velloran;
using namespace velloran::test;

namespace {
constexpr std::uint16_t Loco = 0xC003; // DCC 3

// A virtual game controller with SDL's standard buttons and axes.
class VirtualPad {
public:
    VirtualPad() {
        SDL_VirtualJoystickDesc desc = velloran::test::standardPadDesc("Velloran test controller");
        desc.userdata = this;
        desc.Rumble = [](void* self, Uint16 low, Uint16 high) {
            auto* pad = static_cast<VirtualPad*>(self);
            const std::lock_guard lock(pad->m_mutex);
            pad->m_rumble.push_back({low, high});
            return 0;
        };
        desc.SetLED = [](void* self, Uint8 r, Uint8 g, Uint8 b) {
            auto* pad = static_cast<VirtualPad*>(self);
            const std::lock_guard lock(pad->m_mutex);
            pad->m_light.push_back({r, g, b});
            return 0;
        };
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index < 0)
            qFatal("SDL_JoystickAttachVirtualEx: %s", SDL_GetError());
        m_joystick = SDL_JoystickOpen(index);
        if (!m_joystick)
            qFatal("SDL_JoystickOpen: %s", SDL_GetError());
        m_id = SDL_JoystickInstanceID(m_joystick);
    }
    ~VirtualPad() { unplug(); }

    void unplug() {
        if (!m_joystick)
            return;
        SDL_JoystickClose(m_joystick);
        m_joystick = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == m_id)
                SDL_JoystickDetachVirtual(i);
    }
    void set(SDL_GameControllerButton b, bool down) {
        SDL_JoystickSetVirtualButton(m_joystick, b, down ? SDL_PRESSED : SDL_RELEASED);
    }
    void set(SDL_GameControllerAxis a, int value) {
        SDL_JoystickSetVirtualAxis(m_joystick, a, static_cast<Sint16>(value));
    }
    std::vector<std::array<int, 3>> lights() {
        const std::lock_guard lock(m_mutex);
        return m_light;
    }
    std::vector<std::array<int, 2>> rumbles() {
        const std::lock_guard lock(m_mutex);
        return m_rumble;
    }

private:
    SDL_Joystick* m_joystick = nullptr;
    SDL_JoystickID m_id = -1;
    std::mutex m_mutex;
    std::vector<std::array<int, 3>> m_light;
    std::vector<std::array<int, 2>> m_rumble;
};

// The window, the unit, the controllers' bridge; the bridge's situation queries as the program
// has them (its own "an error box is open"), plus switches that play "a handler is running" and
// "the unit's locomotive list has been fetched".
struct PadFixture : FormFixture {
    bool handlerRunning = false;
    bool listFetched = false;
    std::unique_ptr<PadBridge> bridge;
    PadFixture() {
        bridge = std::make_unique<PadBridge>(
            form,
            PadBridge::Hooks{.handlerRunning = [this] { return handlerRunning; },
                             .errorBoxOpen = {},
                             .listFetched = [this] { return listFetched; }},
            true);
    }
    ~PadFixture() { bridge.reset(); }
    // Waits until the bridge has the controller open.
    [[nodiscard]] bool attached(std::size_t count) {
        return QTest::qWaitFor([&] { return bridge->controllers() == count; }, TimeoutMs);
    }
    // A press that the bridge has surely seen, then the release.
    void press(VirtualPad& pad, SDL_GameControllerButton b) {
        pad.set(b, true);
        bridge->pollNow();
        pad.set(b, false);
        bridge->pollNow();
    }
};

QStringList speedsOf(const QStringList& frames) {
    QStringList out;
    for (const QString& f : frames)
        if (f.startsWith(QLatin1String("00 08 03 00 06")))
            out << f;
    return out;
}
int speedOf(const QString& frame) {
    const auto b = bytesOf(frame);
    return b[9] * 256 + b[10];
}
} // namespace

class TestControllerSdl : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void sameFramesAsKeyboardAndMouse_data();
    void sameFramesAsKeyboardAndMouse();
    void conditions();
    void backWhileInactiveAndErrorBox();
    void queuedWhileAHandlerRuns();
    void stickDrives();
    void dpadRepeats();
    void dpadChoosesListedLocomotives();
    void unplugMidDrive();
    void momentaryButton_data();
    void momentaryButton();
    void releaseWhileTheWindowWasHeldUp();
    void connectWhileRunningAndTwoControllers();
    void rumbleAndLight();
};

void TestControllerSdl::initTestCase() {
    // The test's own use of SDL (the virtual controllers); the bridge starts it once more.
    QVERIFY2(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0, SDL_GetError());
}

void TestControllerSdl::cleanupTestCase() {
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void TestControllerSdl::sameFramesAsKeyboardAndMouse_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("triggers"); // bit 0 left, bit 1 right
    QTest::addColumn<QString>("equivalent");
    QTest::addColumn<QStringList>("frames");
    auto row = [](const char* name, int b, int t, const char* eq, QStringList frames) {
        QTest::newRow(name) << b << t << QString::fromLatin1(eq) << frames;
    };
    row("dpup as keypad +", SDL_CONTROLLER_BUTTON_DPAD_UP, 0, "key +", {speedSet(Loco, 10)});
    row("dpdown as keypad -", SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0, "key -", {});
    row("rightshoulder as >", SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0, "buForward",
        {directionSet(Loco, 1)});
    row("leftshoulder as <", SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0, "buReverse",
        {directionSet(Loco, 2)});
    row("leftstick as <|>", SDL_CONTROLLER_BUTTON_LEFTSTICK, 0, "buDirectionReverse",
        {directionSet(Loco, 3)});
    row("a as F0", SDL_CONTROLLER_BUTTON_A, 0, "cbF00", {functionSet(Loco, 0, true)});
    row("y as F3", SDL_CONTROLLER_BUTTON_Y, 0, "cbF03", {functionSet(Loco, 3, true)});
    row("lefttrigger + b as F5", SDL_CONTROLLER_BUTTON_B, 1, "cbF05", {functionSet(Loco, 5, true)});
    row("righttrigger + x as F10", SDL_CONTROLLER_BUTTON_X, 2, "cbF10",
        {functionSet(Loco, 10, true)});
    row("both triggers + y as F15", SDL_CONTROLLER_BUTTON_Y, 3, "cbF15",
        {functionSet(Loco, 15, true)});
    row("start as G O", SDL_CONTROLLER_BUTTON_START, 0, "buGO", {hexOf(FrameGo)});
    row("back as S T O P", SDL_CONTROLLER_BUTTON_BACK, 0, "buStop", {hexOf(FrameStop)});
    row("rightstick as Escape", SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0, "key Escape",
        {hexOf(BuildEmergencyStop(0xC0, 0x03))});
}

void TestControllerSdl::sameFramesAsKeyboardAndMouse() {
    QFETCH(int, button);
    QFETCH(int, triggers);
    QFETCH(QString, equivalent);
    QFETCH(QStringList, frames);
    QStringList byController;
    {
        PadFixture f;
        VirtualPad pad;
        QVERIFY(f.attached(1));
        QVERIFY(f.selectLoco(Dcc, 3));
        pad.set(SDL_CONTROLLER_AXIS_TRIGGERLEFT, triggers & 1 ? 32767 : 0);
        pad.set(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, triggers & 2 ? 32767 : 0);
        f.bridge->pollNow();
        f.press(pad, SDL_GameControllerButton(button));
        byController = f.takeReceived();
    }
    QStringList byHand;
    {
        FormFixture f;
        QVERIFY(f.selectLoco(Dcc, 3));
        if (equivalent == "key +")
            f.key(Qt::Key_Plus, Qt::KeypadModifier);
        else if (equivalent == "key -")
            f.key(Qt::Key_Minus, Qt::KeypadModifier);
        else if (equivalent == "key Escape")
            f.key(Qt::Key_Escape);
        else
            f.click(f.form.findChild<QWidget*>(equivalent));
        byHand = f.takeReceived();
    }
    QCOMPARE(byController, byHand);
    QCOMPARE(byController, frames);
}

void TestControllerSdl::conditions() {
    PadFixture f;
    VirtualPad pad;
    QVERIFY(f.attached(1));
    // The unit's address unknown: nothing, not even back.
    for (auto b : {SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_A,
                   SDL_CONTROLLER_BUTTON_DPAD_UP})
        f.press(pad, b);
    QCOMPARE(f.takeReceived(), QStringList{});
    // Known, no locomotive: only start and back.
    QVERIFY(f.discover());
    for (auto b : {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_DPAD_UP,
                   SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSTICK,
                   SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_BACK})
        f.press(pad, b);
    QCOMPARE(f.takeReceived(), (QStringList{hexOf(FrameGo), hexOf(FrameStop)}));
    // An MM2 locomotive: F0..F4 enabled, so left trigger + a (F4) acts and + b (F5) does not.
    QVERIFY(f.selectLoco(Mm2, 3));
    pad.set(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    f.bridge->pollNow();
    f.press(pad, SDL_CONTROLLER_BUTTON_B);
    f.press(pad, SDL_CONTROLLER_BUTTON_A);
    QCOMPARE(f.takeReceived(), QStringList{functionSet(3, 4, true)});
    // Left for the address field: the right stick's press still stops it, as Escape does; the
    // rest waits for a locomotive.
    f.click(f.form.edAddr);
    QVERIFY(!f.form.AddrValid());
    f.press(pad, SDL_CONTROLLER_BUTTON_A);
    f.press(pad, SDL_CONTROLLER_BUTTON_RIGHTSTICK);
    QCOMPARE(f.takeReceived(), QStringList{hexOf(BuildEmergencyStop(0x00, 0x03))});
}

void TestControllerSdl::backWhileInactiveAndErrorBox() {
    PadFixture f;
    VirtualPad pad;
    QVERIFY(f.attached(1));
    QVERIFY(f.selectLoco(Dcc, 3));
    // Another window is active: only back (the layout's stop) and the right stick's press (the
    // locomotive's emergency stop) act.
    f.sim.driveSpeed(Loco, 300);
    QVERIFY(f.settle());
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QTRY_VERIFY(!f.form.isActiveWindow());
    for (auto b :
         {SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
          SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_RIGHTSTICK})
        f.press(pad, b);
    // The unit's answer to the emergency stop shows speed 0 in the background too; the thumb
    // at the bottom sends speed 0.
    QCOMPARE(f.takeReceived(), (QStringList{hexOf(FrameStop), hexOf(BuildEmergencyStop(0xC0, 0x03)),
                                            speedSet(Loco, 0)}));
    QCOMPARE(f.form.edSpeed->text(), QStringLiteral("0"));
    other.hide();
    f.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.form));

    // An error box open (the send to a broadcast address fails): not even back acts, and
    // nothing it saw meanwhile comes after the box.
    f.form.Model().SetUnit(QStringLiteral("127.255.255.255"));
    bool seen = false;
    f.onBox = [&](QMessageBox&) {
        f.press(pad, SDL_CONTROLLER_BUTTON_BACK);
        f.press(pad, SDL_CONTROLLER_BUTTON_RIGHTSTICK);
        f.press(pad, SDL_CONTROLLER_BUTTON_START);
        seen = true;
    };
    pad.set(SDL_CONTROLLER_BUTTON_A, true); // F0: the send fails
    QTRY_VERIFY(seen);
    pad.set(SDL_CONTROLLER_BUTTON_A, false);
    f.onBox = nullptr;
    f.form.Model().SetUnit(QStringLiteral("127.0.0.1"));
    QTRY_COMPARE(f.boxes.size(), std::size_t(1));
    QVERIFY(f.boxes[0].text.contains(QLatin1String("10013")));
    f.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.form));
    f.bridge->pollNow();
    QCOMPARE(f.takeReceived(), QStringList{});
}

void TestControllerSdl::queuedWhileAHandlerRuns() {
    PadFixture f;
    VirtualPad pad;
    QVERIFY(f.attached(1));
    QVERIFY(f.selectLoco(Dcc, 3));
    f.handlerRunning = true;
    f.press(pad, SDL_CONTROLLER_BUTTON_START);
    f.press(pad, SDL_CONTROLLER_BUTTON_A);
    f.press(pad, SDL_CONTROLLER_BUTTON_BACK);
    QCOMPARE(f.takeReceived(), QStringList{});
    f.handlerRunning = false;
    f.bridge->pollNow();
    QCOMPARE(f.takeReceived(),
             (QStringList{hexOf(FrameGo), functionSet(Loco, 0, true), hexOf(FrameStop)}));
}

void TestControllerSdl::stickDrives() {
    PadFixture f;
    VirtualPad pad;
    QVERIFY(f.attached(1));
    QVERIFY(f.selectLoco(Dcc, 3));
    QElapsedTimer clock;
    clock.start();
    const std::size_t before = f.sim.receivedCount();
    pad.set(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    QTRY_VERIFY(f.sim.receivedCount() >= before + 8);
    pad.set(SDL_CONTROLLER_AXIS_LEFTY, 0);
    const qint64 ms = clock.elapsed();
    f.bridge->pollNow();
    const QStringList frames = f.takeReceived();
    const QStringList speeds = speedsOf(frames);
    QCOMPARE(speeds.size(), frames.size());
    QVERIFY(speeds.size() >= 2);
    // Each with the speed reached, rising; at most 25 a second.
    for (int i = 1; i < speeds.size(); ++i)
        QVERIFY(speedOf(speeds[i]) > speedOf(speeds[i - 1]));
    QVERIFY2(speeds.size() <= ms / 40 + 2, qPrintable(QString::number(speeds.size())));
    // Centred: nothing more.
    f.bridge->pollNow();
    QCOMPARE(f.takeReceived(), QStringList{});
}

void TestControllerSdl::dpadRepeats() {
    PadFixture f;
    VirtualPad pad;
    QVERIFY(f.attached(1));
    QVERIFY(f.selectLoco(Dcc, 3));
    const std::size_t before = f.sim.receivedCount();
    pad.set(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    QTRY_VERIFY(f.sim.receivedCount() >= before + 4);
    pad.set(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    f.bridge->pollNow();
    const QStringList speeds = f.takeReceived();
    QVERIFY(speeds.size() >= 4);
    for (int i = 0; i < speeds.size(); ++i)
        QCOMPARE(speeds[i], speedSet(Loco, 10 * (i + 1)));
    f.bridge->pollNow();
    QCOMPARE(f.takeReceived(), QStringList{});
}

void TestControllerSdl::dpadChoosesListedLocomotives() {
    // The bridge as the program makes it: "the list has been fetched" is the session's.
    FormFixture f;
    PadBridge bridge(f.form, {.handlerRunning = {}, .errorBoxOpen = {}, .listFetched = {}}, true);
    VirtualPad pad;
    QVERIFY(QTest::qWaitFor([&] { return bridge.controllers() == 1; }, TimeoutMs));
    QVERIFY(f.selectLoco(Dcc, 3));
    auto press = [&](SDL_GameControllerButton b) {
        pad.set(b, true);
        bridge.pollNow();
        pad.set(b, false);
        bridge.pollNow();
    };
    // Before the list: nothing, also once the picker exists without a list.
    press(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    press(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    f.form.EnsurePicker();
    press(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    QCOMPARE(f.takeReceived(), QStringList{});
    QCOMPARE(f.form.Addr(), Loco);

    f.form.Session().SetLocomotives(ListOf(R"([lokomotive]
lokomotive
 .name=A
 .uid=0x400a
 .typ=mfx
lokomotive
 .name=B
 .uid=0x800
 .typ=sx1
lokomotive
 .name=C
 .uid=0x19
 .typ=mm_prg
)"));
    // The list's order from the selected one (not listed: from the start), the sx1 skipped,
    // wrapping; each choice sends what the same selection by keys sends.
    const std::pair<SDL_GameControllerButton, std::uint16_t> steps[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x400A},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 25},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x400A},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 25},
    };
    for (const auto& [button, uid] : steps) {
        press(button);
        QTRY_COMPARE(f.form.Addr(), uid);
        QCOMPARE(f.takeReceived(), acceptQueries(uid, uid == 25 ? 4 : 15));
        QCOMPARE(QApplication::focusWidget(), f.form.buStop);
    }
}

void TestControllerSdl::unplugMidDrive() {
    PadFixture f;
    auto pad = std::make_unique<VirtualPad>();
    QVERIFY(f.attached(1));
    QVERIFY(f.selectLoco(Dcc, 3));
    pad->set(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    pad->set(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    const std::size_t before = f.sim.receivedCount();
    QTRY_VERIFY(f.sim.receivedCount() >= before + 3);
    pad->unplug();
    QVERIFY(f.attached(0));
    f.takeReceived();
    // Nothing because of it, however long we wait for it.
    QTRY_COMPARE(f.bridge->pollInterval(), PadBridge::IdleMs);
    f.bridge->pollNow();
    QCOMPARE(f.takeReceived(), QStringList{});
}

void TestControllerSdl::momentaryButton_data() {
    QTest::addColumn<QString>("end");
    QTest::newRow("release") << "release";
    QTest::newRow("unplug") << "unplug";
    QTest::newRow("press and release while a handler runs") << "queued";
}

void TestControllerSdl::momentaryButton() {
    // B is F1, momentary on the listed "Köf II" (DCC 12): on at the press, off at the release,
    // one frame each as its toggle sends; an unplugged controller releases it too; a press and
    // release seen together still end off.
    QFETCH(QString, end);
    PadFixture f;
    auto pad = std::make_unique<VirtualPad>();
    QVERIFY(f.attached(1));
    QVERIFY(f.selectListedLoco(Dcc, 12));
    constexpr std::uint16_t kof = 0xC00C;
    TCheckBox* box = f.form.cbFxx[1];
    if (end == QLatin1String("queued")) {
        // Both seen while a handler runs: they wait, and then run in order.
        f.handlerRunning = true;
        f.press(*pad, SDL_CONTROLLER_BUTTON_B);
        f.handlerRunning = false;
        f.bridge->pollNow();
        QCOMPARE(f.takeReceived(),
                 (QStringList{functionSet(kof, 1, true), functionSet(kof, 1, false)}));
        QVERIFY(!box->isChecked());
        return;
    }
    pad->set(SDL_CONTROLLER_BUTTON_B, true);
    f.bridge->pollNow();
    QCOMPARE(f.takeReceived(), QStringList{functionSet(kof, 1, true)});
    QVERIFY(box->isChecked() && f.form.FunctionHeld(1));
    if (end == QLatin1String("unplug")) {
        pad->unplug();
        QVERIFY(f.attached(0));
    } else {
        pad->set(SDL_CONTROLLER_BUTTON_B, false);
        f.bridge->pollNow();
    }
    QTRY_VERIFY(!box->isChecked());
    QCOMPARE(f.takeReceived(), QStringList{functionSet(kof, 1, false)});
    QVERIFY(!f.form.FunctionHeld(1));
}

void TestControllerSdl::releaseWhileTheWindowWasHeldUp() {
    // The D-pad held, then released while the window's thread did not look: once it looks
    // again, the release is seen before the repeat could act, so nothing more comes.
    PadFixture f;
    VirtualPad pad;
    QVERIFY(f.attached(1));
    QVERIFY(f.selectLoco(Dcc, 3));
    pad.set(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    f.bridge->pollNow();
    QCOMPARE(f.takeReceived(), QStringList{speedSet(Loco, 10)});
    // Held up past the first repeat's time, the release reported meanwhile.
    QElapsedTimer held;
    held.start();
    pad.set(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    while (held.elapsed() < 2 * pad::FirstRepeatMs)
        QThread::msleep(20);
    QTRY_COMPARE(f.bridge->pollInterval(), PadBridge::AttachedMs);
    QCOMPARE(f.takeReceived(), QStringList{});
}

void TestControllerSdl::connectWhileRunningAndTwoControllers() {
    PadFixture f;
    QVERIFY(f.selectLoco(Dcc, 3));
    QCOMPARE(f.bridge->controllers(), std::size_t(0));
    // No controller: a look for new ones twice a second.
    QCOMPARE(f.bridge->pollInterval(), PadBridge::IdleMs);
    VirtualPad one;
    QVERIFY(f.attached(1));
    QCOMPARE(f.bridge->pollInterval(), PadBridge::AttachedMs);
    VirtualPad two;
    QVERIFY(f.attached(2));
    // Side by side: the second holds its left trigger.
    two.set(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    f.press(one, SDL_CONTROLLER_BUTTON_A);
    f.press(two, SDL_CONTROLLER_BUTTON_A);
    QCOMPARE(f.takeReceived(),
             (QStringList{functionSet(Loco, 0, true), functionSet(Loco, 4, true)}));
    two.unplug();
    QVERIFY(f.attached(1));
    f.press(one, SDL_CONTROLLER_BUTTON_B);
    QCOMPARE(f.takeReceived(), QStringList{functionSet(Loco, 1, true)});
}

void TestControllerSdl::rumbleAndLight() {
    using Light = std::array<int, 3>;
    PadFixture f;
    VirtualPad pad;
    QVERIFY(f.attached(1));
    QVERIFY(f.discover());
    // Dark before any report; red on a stop that does not follow a go: no rumble.
    QTRY_VERIFY(!pad.lights().empty());
    QCOMPARE(pad.lights().back(), (Light{0, 0, 0}));
    f.sim.reportPower(false);
    QTRY_COMPARE(pad.lights().back(), (Light{0xFF, 0, 0}));
    QCOMPARE(pad.rumbles().size(), std::size_t(0));
    // Go: money green. Then stop: red and 300 ms of rumble.
    f.sim.reportPower(true);
    QTRY_COMPARE(pad.lights().back(), (Light{0xC0, 0xDC, 0xC0}));
    f.sim.reportPower(false);
    QTRY_COMPARE(pad.lights().back(), (Light{0xFF, 0, 0}));
    QTRY_VERIFY(!pad.rumbles().empty());
    QVERIFY(pad.rumbles().front()[0] > 0 && pad.rumbles().front()[1] > 0);
    QElapsedTimer clock;
    clock.start();
    QTRY_COMPARE(pad.rumbles().back(), (std::array<int, 2>{0, 0}));
    QVERIFY(clock.elapsed() >= 200);
    // Overload after a go: the same.
    f.sim.reportPower(true);
    QTRY_COMPARE(pad.lights().back(), (Light{0xC0, 0xDC, 0xC0}));
    f.sim.reportOverload();
    QTRY_COMPARE(pad.lights().back(), (Light{0xFF, 0, 0}));
    QTRY_COMPARE(pad.rumbles().size(), std::size_t(3));
    // The window closes: dark.
    f.form.close();
    QTRY_COMPARE(pad.lights().back(), (Light{0, 0, 0}));
}

QTEST_MAIN(TestControllerSdl)
#include "tst_controller_sdl.moc"
