// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormFixture.h"

#include "ListServer.h"
#include "LocomotiveList.h"
#include "LocomotiveSession.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <stdexcept>

namespace velloran::test {

// Runs the main form against a simulated central unit over loopback UDP, feeding it key and mouse
// events and reading back the frames it sent as hex text. The unit is made first, so that the form
// can be given its ports, and then learns the form's port before the fixture starts it. Waiting
// rests on settle(), which compares the counters of both sides; datagrams that the unit does not
// count must be added to m_extraDatagrams or the sums never agree. Selecting a locomotive
// discovers the unit if needed and discards the frames this caused.
std::uint16_t uidOf(Protocol protocol, int address) {
    return UidOf(protocol, address);
}

namespace {
// The frame builders take the uid as two bytes, high first: 0xC003 is split into 0xC0 and 0x03.
std::uint8_t hi(std::uint16_t uid) {
    return static_cast<std::uint8_t>(uid >> 8);
}
std::uint8_t lo(std::uint16_t uid) {
    return static_cast<std::uint8_t>(uid & 0xFF);
}
} // namespace

QString speedQuery(std::uint16_t uid) {
    return hexOf(BuildSpeedQuery(hi(uid), lo(uid)));
}
QString speedSet(std::uint16_t uid, int speed) {
    return hexOf(BuildSpeedSet(hi(uid), lo(uid), speed));
}
QString directionQuery(std::uint16_t uid) {
    return hexOf(BuildDirectionQuery(hi(uid), lo(uid)));
}
QString directionSet(std::uint16_t uid, int direction) {
    return hexOf(BuildDirectionSet(hi(uid), lo(uid), static_cast<std::uint8_t>(direction)));
}
QString functionQuery(std::uint16_t uid, int function) {
    return hexOf(BuildFunctionQuery(hi(uid), lo(uid), static_cast<std::uint8_t>(function)));
}
QString functionSet(std::uint16_t uid, int function, bool on) {
    return hexOf(BuildFunctionSet(hi(uid), lo(uid), static_cast<std::uint8_t>(function), on));
}

// Speed, direction, then functions 0 to maxFunction inclusive: maxFunction 4 gives 7 frames, and a
// negative one just the first two.
QStringList acceptQueries(std::uint16_t uid, int maxFunction) {
    QStringList out{speedQuery(uid), directionQuery(uid)};
    for (int n = 0; n <= maxFunction; ++n)
        out << functionQuery(uid, n);
    return out;
}

namespace {
// A unit that serves its list is started at once, so that its list port is known to the form;
// it sends nothing before the test asks (no announcements).
std::unique_ptr<sim::CentralUnit> makeUnit(const std::function<void(sim::UnitConfig&)>& configure) {
    sim::UnitConfig config;
    config.listenAddress = Loopback;
    config.listenPort = 0;
    config.targetAddress = Loopback;
    config.targetPort = 9; // set to the form's port before the unit starts
    config.announceMs = -1;
    // Runs after the defaults, so a test can override any of them.
    if (configure)
        configure(config);
    auto unit = std::make_unique<sim::CentralUnit>(config);
    if (config.serveList)
        unit->start();
    return unit;
}

LinkConfig linkTo(const sim::CentralUnit& unit) {
    // When the unit gives no list port (0), its ordinary port takes that place.
    const std::uint16_t list = unit.listPort();
    return LinkConfig{Loopback, 0, unit.listenPort(), list ? list : unit.listenPort()};
}
} // namespace

FormFixture::FormFixture() : FormFixture(std::function<void(sim::UnitConfig&)>{}) {}

// The form is built from *m_sim, and members are initialised in declaration order, so m_sim must
// stay declared before m_form.
FormFixture::FormFixture(const std::function<void(sim::UnitConfig&)>& configure)
    : m_sim(makeUnit(configure)), m_form(std::make_unique<TMainForm>(linkTo(*m_sim))),
      m_boxes([this](QMessageBox& box) {
          if (onBox)
              onBox(box);
          return true;
      }),
      sim(*m_sim), form(*m_form), boxes(m_boxes.boxes) {
    // The form's port can be asked for only now that the form exists.
    sim.setTarget(Loopback, form.listenPort());
    sim.start();
    form.show();
    // Keys typed later depend on the focus, which needs an active window; a failure here only
    // warns.
    if (!QTest::qWaitForWindowActive(&form))
        qWarning("FormFixture: the window is not active");
}

FormFixture::~FormFixture() {
    m_form.reset(); // a box it might open on the way is still closed by the watch
    m_sim.reset();
}

// Each of the two waits has the full timeout, so a call can take twice timeoutMs.
bool FormFixture::settle(int timeoutMs) {
    auto quiet = [this] {
        // A key's release acts a moment after it came: the input is not over before it has.
        return sim.receivedCount() == form.framesSent() && sim.answersWaiting() == 0 &&
               form.datagramsHandled() == sim.sentCount() + m_extraDatagrams &&
               !form.rules()->releasesWaiting();
    };
    // Twice: the last datagram handled may have made the form send again.
    return QTest::qWaitFor(quiet, timeoutMs) && QTest::qWaitFor(quiet, timeoutMs);
}

// Returns only what came since the last call: with m_taken 5 and 8 frames received, frames 5 to 7.
// After a timeout it still returns what is there, and later frames fall to the next call.
QStringList FormFixture::takeReceived() {
    if (!settle())
        qWarning("FormFixture: frames still in flight");
    // A copy, so the loop and m_taken see the same size even if more frames arrive.
    const std::vector<CanFrame> all = sim.received();
    QStringList out;
    for (std::size_t i = m_taken; i < all.size(); ++i)
        out << hexOf(all[i]);
    m_taken = all.size();
    return out;
}

bool FormFixture::selectListedLoco(Protocol protocol, int address) {
    LocomotiveList list;
    // A non-empty result counts as a failed parse.
    if (!ParseLocomotiveList(QByteArray::fromStdString(sim::BuiltInLocos()), list).isEmpty())
        return false;
    // The list belongs to the unit found: installed once the unit's address is known.
    if (!form.CS2_IP_Got() && !discover())
        return false;
    form.Session().SetLocomotives(std::move(list));
    return selectLoco(protocol, address) && form.ListedLocomotive() != nullptr;
}

bool FormFixture::discover() {
    sim.announce();
    // The second wait lets the traffic set off by the discovery finish before the test goes on.
    return QTest::qWaitFor([this] { return form.CS2_IP_Got(); }, TimeoutMs) && settle();
}

bool FormFixture::selectLoco(Protocol protocol, int address) {
    if (!form.CS2_IP_Got() && !discover())
        return false;
    form.rgProtocol->SetItemIndex(protocol);
    Guard([this] { FocusControl(form.edAddr); });
    // type() sends keys to the window, not to a widget, so without the focus the digits would land
    // elsewhere.
    if (QApplication::focusWidget() != form.edAddr)
        return false;
    // Otherwise the digits would be added to the old address.
    form.edAddr->clear();
    type(QString::number(address));
    key(Qt::Key_Tab);
    const bool ok = settle() && form.AddrValid() && form.Addr() == uidOf(protocol, address);
    // Drops the frames of the selection, so that the test's next takeReceived() starts with its
    // own.
    takeReceived();
    return ok;
}

void FormFixture::click(QWidget* control) {
    test::click(control);
}

void FormFixture::click(QWidget* control, QPoint pos) {
    test::click(control, pos);
}

void FormFixture::key(int key, Qt::KeyboardModifiers modifiers) {
    test::key(&form, key, modifiers);
}

// Latin-1 text only: toLatin1() turns any other character into 0.
void FormFixture::type(const QString& text) {
    for (const QChar ch : text)
        QTest::keyClick(form.windowHandle(), ch.toLatin1());
}

void FormFixture::keyAt(int scanCode, int key, const QString& text,
                        Qt::KeyboardModifiers modifiers) {
    // X11 key codes are the kernel's plus 8: scan code 30 becomes 38.
    const auto native = static_cast<quint32>(scanCode + 8);
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        // Looked up for press and release separately, since the press may move the focus.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &form;
        QKeyEvent event(type, key, modifiers, native, 0, 0, text);
        QApplication::sendEvent(target, &event);
    }
}

// Sends a single event, so the caller must pair press and release itself and can choose the time
// between them through the timestamp.
void FormFixture::keyEventAt(QEvent::Type type, int scanCode, int key, const QString& text,
                             bool autoRepeat, Qt::KeyboardModifiers modifiers, ulong timestamp) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &form;
    QKeyEvent event(type, key, modifiers, static_cast<quint32>(scanCode + 8), 0, 0, text,
                    autoRepeat);
    event.setTimestamp(timestamp);
    QApplication::sendEvent(target, &event);
}

void FormFixture::sendRaw(const std::vector<std::uint8_t>& bytes) {
    // The unit counts only its 13-byte frames; datagrams of 0 or more than 8192 bytes never
    // reach the report handler.
    if (bytes.size() != FrameSize && !bytes.empty() && bytes.size() <= ReceiveBufferSize)
        ++m_extraDatagrams;
    sim.sendRaw(bytes);
}

// Uses a socket of its own, so the form sees another sender. A 13-byte frame counts as extra here
// too, because the unit did not send it.
void FormFixture::sendFrom(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    UdpSocket socket;
    socket.bind(address, 0);
    if (!bytes.empty() && bytes.size() <= ReceiveBufferSize)
        ++m_extraDatagrams;
    socket.sendTo(bytes, Loopback, form.listenPort());
}

} // namespace velloran::test
