// SPDX-License-Identifier: GPL-3.0-or-later
// The main window against the simulated central unit over real loopback UDP.
//
// A FormFixture owns a velloran::sim::CentralUnit on 127.0.0.1 (free port, no announcements of
// its own, answering every command) and a shown TMainForm that listens on 127.0.0.1 (free port)
// and sends its commands to the unit's port. The unit's frames go to the form's listener.
// Nothing leaves loopback: the form only learns 127.0.0.1 from the unit (discover()), or what a
// test types itself.
//
// Typical use in a Qt Test function:
//     FormFixture f;
//     QVERIFY(f.selectLoco(Dcc, 3));           // discovery, DCC 3 selected, its queries forgotten
//     f.click(f.form.buForward);
//     QCOMPARE(f.takeReceived(), QStringList{"00 0A 03 00 05 00 00 C0 03 01 00 00 00"});
//
// settle() is the one wait: it returns once every frame the form sent has reached the unit and
// every datagram sent to the form has gone through its report handler, with nothing left in
// flight; so a test can tell "sent nothing more" without a sleep. Datagrams that do not come from
// the unit's own frames must be sent through sendRaw()/sendFrom() so settle() counts them; do
// not call sim.clearSent() or sim.clearReceived(). Once the form sends to an address other than
// the unit's (a typed one), settle() can no longer succeed.
#pragma once

#include "CanFrame.h"
#include "CentralUnit.h"
#include "FormInput.h"
#include "FrameText.h"
#include "UMainForm.h"

#include <QEvent>
#include <QMessageBox>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace velloran::test {

inline constexpr int TimeoutMs = 5000;
inline constexpr std::uint32_t Loopback = 0x7F000001;      // 127.0.0.1
inline constexpr std::uint32_t OtherLoopback = 0x7F000002; // 127.0.0.2

// Item indexes of the protocol group.
enum Protocol { Mm2 = ProtocolMM2, Dcc = ProtocolDCC, Mfx = ProtocolMfx };
// The UID low half of a locomotive: its protocol's UID base + n (DecoderProtocols).
std::uint16_t uidOf(Protocol protocol, int address);

// The frames the form sends, as hex, for a locomotive UID low half.
QString speedQuery(std::uint16_t uid);
QString speedSet(std::uint16_t uid, int speed);
QString directionQuery(std::uint16_t uid);
QString directionSet(std::uint16_t uid, int direction);
QString functionQuery(std::uint16_t uid, int function);
QString functionSet(std::uint16_t uid, int function, bool on);
// What accepting a locomotive sends, steps 3 to 5: speed, direction and functions 0..max.
QStringList acceptQueries(std::uint16_t uid, int maxFunction);

class FormFixture {
    std::unique_ptr<sim::CentralUnit> m_sim;
    std::unique_ptr<TMainForm> m_form;
    BoxWatcher m_boxes; // outlives the form: a box it might open on the way is still closed

public:
    FormFixture(); // the unit is started, the form shown and active; nothing sent yet
    // The same with the unit's configuration changed first (for example its locomotive list
    // served: serveList); the form fetches the list from the unit's list port then, else from
    // the number of the unit's UDP port, where no TCP listener is.
    explicit FormFixture(const std::function<void(sim::UnitConfig&)>& configure);
    ~FormFixture();
    FormFixture(const FormFixture&) = delete;
    FormFixture& operator=(const FormFixture&) = delete;

    sim::CentralUnit& sim;
    TMainForm& form;

    // Waits until nothing is in flight between the form and the unit (see above).
    [[nodiscard]] bool settle(int timeoutMs = TimeoutMs);
    // settle(), then the frames the unit received since the last take, as hex; forgets them.
    QStringList takeReceived();

    // The unit announces itself; waits until the form knows its address.
    [[nodiscard]] bool discover();
    // discover() unless the address is known, then selects the protocol (from code, as F5..F7
    // do), types the address into the field and leaves it by Tab; settles and forgets the
    // frames. True when the locomotive is selected.
    [[nodiscard]] bool selectLoco(Protocol protocol, int address);
    // The same once the simulated unit's built-in list is installed as a fetch would install
    // it; true when the list names the locomotive selected.
    [[nodiscard]] bool selectListedLoco(Protocol protocol, int address);

    // Input through the window's stage, as the user makes it.
    void click(QWidget* control); // check boxes and radio items on their indicator
    void click(QWidget* control, QPoint pos);
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void type(const QString& text); // one key per character
    // A key press and release built with a chosen native scan code (the X key code, PC set-1
    // code + 8, as xcb gives it) and the key the US layout gives there, sent to the focused
    // control through the application's filters.
    void keyAt(int scanCode, int key, const QString& text = {},
               Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // One such key event alone: a press, a release, or the keyboard's repeat (a press and a
    // release marked as repeats, as X gives them while a key is held).
    // A timestamp (the X server's time, 0: none) lets a release and a press of the same time be
    // one repeat, as X gives them without marking them.
    void keyEventAt(QEvent::Type type, int scanCode, int key, const QString& text = {},
                    bool autoRepeat = false, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                    ulong timestamp = 0);

    // Datagrams to the form other than the unit's frames: any length from the unit's socket,
    // or from a socket of the test bound to another loopback address.
    void sendRaw(const std::vector<std::uint8_t>& bytes);
    void sendFrom(std::uint32_t address, const std::vector<std::uint8_t>& bytes);

    // Every message box shown while the fixture lives; the fixture closes each with OK once
    // onBox (if set) has run while the box is still open.
    using Box = BoxWatcher::Box;
    std::vector<Box>& boxes;
    std::function<void(QMessageBox&)> onBox;

private:
    std::size_t m_extraDatagrams = 0; // sent to the form, not counted by the unit
    std::size_t m_taken = 0;          // frames of the unit's received() already taken
};

} // namespace velloran::test
