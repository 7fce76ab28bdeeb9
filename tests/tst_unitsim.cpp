// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated central unit over real UDP on loopback: a unit on a free port whose target is a
// socket of the test, commands sent from a second socket of the test.
#include "CentralUnit.h"
#include "Options.h"
#include "UnitFrames.h"
#include "support/FrameText.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

using namespace velloran;
using namespace velloran::sim;
using velloran::test::bytesOf;
using velloran::test::frameOf;
using velloran::test::hexOf;

namespace {

constexpr std::uint32_t Loopback = 0x7F000001;
// Upper bound on each wait, in milliseconds. The waits end as soon as the awaited event comes, so
// a large value only slows down a failing test.
constexpr int TimeoutMs = 3000;

// A socket of the test bound to 127.0.0.1 on a free port, read one datagram at a time.
class Peer {
public:
    // Port 0 lets the system pick a free port. The socket is bound from construction on, so
    // datagrams sent before the first read wait in its buffer.
    Peer() { m_socket.bind(Loopback, 0); }
    std::uint16_t port() const { return m_socket.localPort(); }
    UdpSocket& socket() { return m_socket; }

    // Takes the oldest datagram from the queue and goes to the socket only when the queue is
    // empty. One read can bring several datagrams; the rest stay queued for later calls, so
    // arrival order is kept. A timeout of 0 takes what has already arrived without waiting.
    std::optional<Datagram> next(int timeoutMs = TimeoutMs) {
        // Set once outside the loop, so that repeated waits share a single limit instead of each
        // getting the full timeout.
        QDeadlineTimer deadline(timeoutMs);
        while (m_queue.empty()) {
            // QDeadlineTimer reports -1 for a timer that never expires; the clamp keeps a negative
            // wait away from the socket.
            const auto left = std::max<qint64>(0, deadline.remainingTime());
            if (!m_socket.waitReadable(static_cast<int>(left)))
                return std::nullopt;
            std::vector<Datagram> batch;
            m_socket.receiveWaiting(batch, 64, ReceiveBufferSize);
            m_queue.insert(m_queue.end(), batch.begin(), batch.end());
        }
        // Copied out first, because pop_front destroys the element that front refers to.
        Datagram d = m_queue.front();
        m_queue.pop_front();
        return d;
    }
    // The next datagram as "00 09 03 ..." text, or "(nothing)" after the timeout.
    QString nextHex(int timeoutMs = TimeoutMs) {
        const auto d = next(timeoutMs);
        if (!d)
            return QStringLiteral("(nothing)");
        // toHex gives lower-case digits, while the expected frames in the tables are written in
        // upper case and compared as text.
        return QByteArray(reinterpret_cast<const char*>(d->bytes.data()),
                          static_cast<qsizetype>(d->bytes.size()))
            .toHex(' ')
            .toUpper();
    }

private:
    UdpSocket m_socket;
    std::deque<Datagram> m_queue;
};

// A started unit on a free port, its target the test's peer; commands come from another socket.
struct Rig {
    // The order of the members matters: the target is bound before the constructor body reads its
    // port, and on destruction the unit goes first, while both sockets still exist.
    Peer target;
    UdpSocket commander;
    std::unique_ptr<CentralUnit> unit;

    explicit Rig(UnitConfig config = quiet()) {
        // Both ports are overwritten whatever the caller's config says. The port really chosen for
        // listening is asked from the unit in command().
        config.listenPort = 0;
        config.targetPort = target.port();
        unit = std::make_unique<CentralUnit>(std::move(config));
        commander.bind(Loopback, 0);
        // Started last, when the target is already bound, so an announcement sent at the start is
        // not lost.
        unit->start();
    }
    // With -1 the unit sends no announcements. Otherwise one could arrive ahead of an answer and
    // break the tests that compare the very next datagram.
    static UnitConfig quiet() {
        UnitConfig c;
        c.announceMs = -1;
        return c;
    }
    // Sends from the commander socket, yet the tests read the answers at target: the unit replies
    // to its configured target, not to the sender.
    void command(const QString& hex) {
        const auto bytes = bytesOf(hex);
        commander.sendTo(bytes, Loopback, unit->listenPort());
    }
    // Sends the sentinel and reads everything up to its answer.
    bool sync();
};

// A query for a locomotive no row uses: its answer, next after a row's answers, shows that
// nothing else was sent in between.
const QString Sentinel = "00 08 03 00 04 00 00 7F 7F 00 00 00 00";
// The comparison is on the whole frame including speed 0, so no test may set a speed for UID 7F7F.
const QString SentinelAnswer = "00 09 03 00 06 00 00 7F 7F 00 00 00 00";

// Drops every datagram that precedes the sentinel's answer, so use it only where those answers
// need no check. After true, the commands sent earlier have been carried out and the target is
// drained. The timeout applies to each datagram read, so false means the unit was quiet for
// TimeoutMs.
bool Rig::sync() {
    command(Sentinel);
    for (;;) {
        const QString hex = target.nextHex();
        if (hex == SentinelAnswer)
            return true;
        if (hex == "(nothing)")
            return false;
    }
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row, here with a new Rig wherever the test uses one.
class TestUnitSim : public QObject {
    Q_OBJECT
private slots:
    void announce_data();
    void announce();
    void answers_data();
    void answers();
    void statePerLocomotive();
    void silentUnitStillCarriesOut();
    void lateAnswers_data();
    void lateAnswers();
    void reports_data();
    void reports();
    void driveReportsEachChange();
    void logsEachFrame();
    void refusesNetworkAddresses_data();
    void refusesNetworkAddresses();
    void options_data();
    void options();
    void executableRefuses_data();
    void executableRefuses();
    void executableRunsAndStopsOnSignal();
};

// The interval has two special values: 0 announces once at the start and -1 not at all. A positive
// value repeats the announcement, here every 20 ms.
void TestUnitSim::announce_data() {
    QTest::addColumn<int>("announceMs");
    QTest::addColumn<bool>("atStart");
    QTest::addColumn<bool>("again");
    QTest::newRow("once") << 0 << true << false;
    QTest::newRow("periodic") << 20 << true << true;
    QTest::newRow("never") << -1 << false << false;
}

void TestUnitSim::announce() {
    QFETCH(int, announceMs);
    QFETCH(bool, atStart);
    QFETCH(bool, again);
    const QString ping = "00 30 03 00 00 00 00 00 00 00 00 00 00";
    UnitConfig config = Rig::quiet();
    config.announceMs = announceMs;
    Rig rig(config);
    if (atStart)
        QCOMPARE(rig.target.nextHex(), ping);
    // The periodic row ends here: further announcements may arrive at any moment, so the next
    // datagram need not be the sentinel's answer.
    if (again) {
        QCOMPARE(rig.target.nextHex(), ping);
        return;
    }
    // For "once" this shows that no second announcement came before the answer, and for "never"
    // that there was none at all.
    rig.command(Sentinel);
    QCOMPARE(rig.target.nextHex(), SentinelAnswer);
}

// How to read a frame: byte 1 is the command, bytes 2 and 3 the hash, byte 4 the data length
// (DLC), bytes 5 to 8 the UID, and the values start at byte 9. An answer carries the command plus
// one, so 08 is answered by 09.
void TestUnitSim::answers_data() {
    QTest::addColumn<QStringList>("commands"); // datagrams sent in order, any length
    QTest::addColumn<QStringList>("expected"); // every datagram the unit sends for them
    // clang-format off
    QTest::newRow("go") << QStringList{"00 00 03 00 05 00 00 00 00 01 00 00 00"}
        << QStringList{"00 01 03 00 05 00 00 00 00 01 00 00 00"};
    QTest::newRow("stop") << QStringList{"00 00 03 00 05 00 00 00 00 00 00 00 00"}
        << QStringList{"00 01 03 00 05 00 00 00 00 00 00 00 00"};
    // The query has DLC 4, the UID alone. The answer has DLC 6 because two speed bytes follow, and
    // they are 0 for a locomotive not commanded before.
    QTest::newRow("speed query of a new loco") << QStringList{"00 08 03 00 04 00 00 C0 03 00 00 00 00"}
        << QStringList{"00 09 03 00 06 00 00 C0 03 00 00 00 00"};
    // 01 F4 is 500. Setting and querying give the same answer frame, so the second one shows that
    // the speed was kept.
    QTest::newRow("speed set, then query") << QStringList{
            "00 08 03 00 06 00 00 C0 03 01 F4 00 00", "00 08 03 00 04 00 00 C0 03 00 00 00 00"}
        << QStringList{"00 09 03 00 06 00 00 C0 03 01 F4 00 00", "00 09 03 00 06 00 00 C0 03 01 F4 00 00"};
    // 03 E8 is 1000, the highest speed, and passes unchanged.
    QTest::newRow("speed 1000") << QStringList{"00 08 03 00 06 00 00 40 05 03 E8 00 00"}
        << QStringList{"00 09 03 00 06 00 00 40 05 03 E8 00 00"};
    // 07 D0 is 2000. The answer carries 03 E8, so the sender learns the speed in force and not the
    // one it asked for.
    QTest::newRow("speed above 1000 is clamped") << QStringList{"00 08 03 00 06 00 00 40 05 07 D0 00 00"}
        << QStringList{"00 09 03 00 06 00 00 40 05 03 E8 00 00"};
    // The command's hash is 47 11 but the answer has 03 00: the unit puts in its own hash and
    // takes over only the UID.
    QTest::newRow("UID bytes 5..8 echoed, any hash") << QStringList{"00 08 47 11 04 00 01 00 03 00 00 00 00"}
        << QStringList{"00 09 03 00 06 00 01 00 03 00 00 00 00"};
    QTest::newRow("direction query of a new loco: forward") << QStringList{"00 0A 03 00 04 00 00 00 03 00 00 00 00"}
        << QStringList{"00 0B 03 00 05 00 00 00 03 01 00 00 00"};
    // Three commands give four answers: a change of direction reports the direction and then speed
    // 0. The final query confirms that the 300 (01 2C) set before is gone.
    QTest::newRow("backward stops the loco") << QStringList{
            "00 08 03 00 06 00 00 00 03 01 2C 00 00", "00 0A 03 00 05 00 00 00 03 02 00 00 00",
            "00 08 03 00 04 00 00 00 03 00 00 00 00"}
        << QStringList{"00 09 03 00 06 00 00 00 03 01 2C 00 00", "00 0B 03 00 05 00 00 00 03 02 00 00 00",
            "00 09 03 00 06 00 00 00 03 00 00 00 00", "00 09 03 00 06 00 00 00 03 00 00 00 00"};
    // A new locomotive already runs forward, so setting 1 changes nothing and no speed report
    // follows.
    QTest::newRow("same direction keeps the speed") << QStringList{
            "00 08 03 00 06 00 00 00 03 01 2C 00 00", "00 0A 03 00 05 00 00 00 03 01 00 00 00"}
        << QStringList{"00 09 03 00 06 00 00 00 03 01 2C 00 00", "00 0B 03 00 05 00 00 00 03 01 00 00 00"};
    // Value 3 is a request to toggle and is not stored. The answers carry the resulting direction,
    // first 2 and then 1, each followed by speed 0.
    QTest::newRow("reverse toggles both ways") << QStringList{
            "00 0A 03 00 05 00 00 C0 03 03 00 00 00", "00 0A 03 00 05 00 00 C0 03 03 00 00 00"}
        << QStringList{"00 0B 03 00 05 00 00 C0 03 02 00 00 00", "00 09 03 00 06 00 00 C0 03 00 00 00 00",
            "00 0B 03 00 05 00 00 C0 03 01 00 00 00", "00 09 03 00 06 00 00 C0 03 00 00 00 00"};
    // For functions the DLC tells the two commands apart: 5 is a query with only the function
    // number, 6 also carries the new value in byte 10.
    QTest::newRow("function query of a new loco: off") << QStringList{"00 0C 03 00 05 00 00 C0 03 05 00 00 00"}
        << QStringList{"00 0D 03 00 06 00 00 C0 03 05 00 00 00"};
    // 1C is 28. The query for 1B (27) in between shows that switching one function leaves its
    // neighbour off.
    QTest::newRow("function F28 on, query, off") << QStringList{
            "00 0C 03 00 06 00 00 C0 03 1C 01 00 00", "00 0C 03 00 05 00 00 C0 03 1C 00 00 00",
            "00 0C 03 00 05 00 00 C0 03 1B 00 00 00", "00 0C 03 00 06 00 00 C0 03 1C 00 00 00"}
        << QStringList{"00 0D 03 00 06 00 00 C0 03 1C 01 00 00", "00 0D 03 00 06 00 00 C0 03 1C 01 00 00",
            "00 0D 03 00 06 00 00 C0 03 1B 00 00 00", "00 0D 03 00 06 00 00 C0 03 1C 00 00 00"};
    // The halt has UID 0 and gets one system response. No speed report follows for the stopped
    // locomotive, so only the later query shows its speed of 0.
    QTest::newRow("halt of every loco") << QStringList{
            "00 08 03 00 06 00 00 C0 03 01 F4 00 00", "00 00 03 00 05 00 00 00 00 02 00 00 00",
            "00 08 03 00 04 00 00 C0 03 00 00 00 00"}
        << QStringList{"00 09 03 00 06 00 00 C0 03 01 F4 00 00", "00 01 03 00 05 00 00 00 00 02 00 00 00",
            "00 09 03 00 06 00 00 C0 03 00 00 00 00"};
    // Two locomotives are running and one is stopped: C003 then reports 0, while C004 still has
    // its 300 (01 2C).
    QTest::newRow("emergency stop of one loco") << QStringList{
            "00 08 03 00 06 00 00 C0 03 01 F4 00 00", "00 08 03 00 06 00 00 C0 04 01 2C 00 00",
            "00 00 03 00 05 00 00 C0 03 03 00 00 00",
            "00 08 03 00 04 00 00 C0 03 00 00 00 00", "00 08 03 00 04 00 00 C0 04 00 00 00 00"}
        << QStringList{"00 09 03 00 06 00 00 C0 03 01 F4 00 00", "00 09 03 00 06 00 00 C0 04 01 2C 00 00",
            "00 01 03 00 05 00 00 C0 03 03 00 00 00",
            "00 09 03 00 06 00 00 C0 03 00 00 00 00", "00 09 03 00 06 00 00 C0 04 01 2C 00 00"};
    QTest::newRow("ignored: emergency stop without a loco") << QStringList{"00 00 03 00 05 00 00 00 00 03 00 00 00"} << QStringList{};
    // 20 is 32. The command gets no answer at all, not even one with the function off.
    QTest::newRow("ignored: function 32") << QStringList{"00 0C 03 00 06 00 00 C0 03 20 01 00 00"} << QStringList{};
    QTest::newRow("ignored: unknown command") << QStringList{"00 42 03 00 00 00 00 00 00 00 00 00 00"} << QStringList{};
    // Command 09 is a frame of the kind the unit itself sends; taking it as a command would set a
    // speed.
    QTest::newRow("ignored: a response") << QStringList{"00 09 03 00 06 00 00 C0 03 01 F4 00 00"} << QStringList{};
    // With DLC 5 only the first of the two speed bytes counts as data, so the frame is dropped
    // rather than read in part.
    QTest::newRow("ignored: speed with DLC 5") << QStringList{"00 08 03 00 05 00 00 C0 03 01 F4 00 00"} << QStringList{};
    QTest::newRow("ignored: direction 4") << QStringList{"00 0A 03 00 05 00 00 C0 03 04 00 00 00"} << QStringList{};
    QTest::newRow("ignored: system sub-command 0x80") << QStringList{"00 00 03 00 05 00 00 00 00 80 00 00 00"} << QStringList{};
    QTest::newRow("ignored: 12 and 14 bytes") << QStringList{
            "00 08 03 00 04 00 00 C0 03 00 00 00", "00 08 03 00 04 00 00 C0 03 00 00 00 00 00", ""}
        << QStringList{};
    // clang-format on
}

// All commands go out before the first answer is read, so the comparison covers the order of the
// answers across commands as well as their content.
void TestUnitSim::answers() {
    QFETCH(QStringList, commands);
    QFETCH(QStringList, expected);
    Rig rig;
    for (const QString& c : commands)
        rig.command(c);
    // Sent last, so in the rows with no expected answers its answer must be the first datagram to
    // arrive.
    rig.command(Sentinel);
    for (const QString& e : expected)
        QCOMPARE(rig.target.nextHex(), e);
    QCOMPARE(rig.target.nextHex(), SentinelAnswer);

    // Every 13-byte datagram is recorded, in order; others are not frames.
    QStringList frames;
    // Frames that are ignored for their content, such as the unknown command, still count as
    // received. Only a wrong length keeps a datagram out of the record.
    for (const QString& c : commands)
        if (bytesOf(c).size() == FrameSize)
            frames << c;
    frames << Sentinel;
    QStringList received;
    for (const CanFrame& f : rig.unit->received())
        received << hexOf(f);
    QCOMPARE(received, frames);
}

// Uses UIDs that share the low byte 03, C003 and 0003, to show that the state belongs to the whole
// UID and not to the address alone.
void TestUnitSim::statePerLocomotive() {
    Rig rig;
    rig.command(hexOf(BuildSpeedSet(0xC0, 0x03, 300)));
    rig.command(hexOf(BuildDirectionSet(0x00, 0x03, 2)));
    rig.command(hexOf(BuildFunctionSet(0x40, 0x05, 7, true)));
    rig.command(hexOf(FrameGo));
    // Waits until all four commands are carried out and discards their answers. Without it the
    // state could be read too early, and the queries below would meet old datagrams.
    QVERIFY(rig.sync());

    const auto dcc = rig.unit->loco(0xC003);
    // Still 300 and forward: the change to backward was for 0003, and only that one was stopped by
    // it.
    QCOMPARE(dcc.speed, 300);
    QCOMPARE(dcc.direction, 1);
    const auto mm2 = rig.unit->loco(0x0003);
    QCOMPARE(mm2.speed, 0);
    QCOMPARE(mm2.direction, 2);
    QVERIFY(!mm2.functions[7]);
    QVERIFY(rig.unit->loco(0x4005).functions[7]);
    QVERIFY(rig.unit->trackPower());

    // A query answers from the state of that locomotive only.
    rig.command(hexOf(BuildSpeedQuery(0x00, 0x03)));
    QCOMPARE(rig.target.nextHex(), "00 09 03 00 06 00 00 00 03 00 00 00 00");
    rig.command(hexOf(BuildFunctionQuery(0x40, 0x05, 7)));
    QCOMPARE(rig.target.nextHex(), "00 0D 03 00 06 00 00 40 05 07 01 00 00");
}

void TestUnitSim::silentUnitStillCarriesOut() {
    UnitConfig config = Rig::quiet();
    config.answer = false;
    Rig rig(config);
    rig.command(hexOf(BuildSpeedSet(0xC0, 0x03, 500)));
    // No answer comes to wait for, so the test waits on the unit's own record. Otherwise answering
    // could be switched on before the speed command is handled.
    QVERIFY(rig.unit->waitReceived(1, TimeoutMs));
    rig.unit->setAnswering(true);
    // The 500 (01 F4) in the reply can only come from the command that was carried out in silence.
    rig.command(hexOf(BuildSpeedQuery(0xC0, 0x03)));
    QCOMPARE(rig.target.nextHex(), "00 09 03 00 06 00 00 C0 03 01 F4 00 00");
}

// The jitter adds to the delay: the second row allows answers between 50 and 250 ms after their
// command.
void TestUnitSim::lateAnswers_data() {
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("jitterMs");
    QTest::newRow("150 ms") << 150 << 0;
    QTest::newRow("50 ms + up to 200 ms") << 50 << 200;
}

void TestUnitSim::lateAnswers() {
    // Each command carried out at once, its answers no earlier than the delay; with jitter in
    // any order, but every one of them comes, each command's own in their order.
    QFETCH(int, delayMs);
    QFETCH(int, jitterMs);
    UnitConfig config = Rig::quiet();
    config.answerDelayMs = delayMs;
    config.answerJitterMs = jitterMs;
    Rig rig(config);
    QElapsedTimer clock;
    // Started before the first command, so the time measured can only be longer than the real
    // wait, and the lower bound below holds for a correct unit.
    clock.start();
    QSet<QString> expected;
    // Five different speeds give five different reports, which lets the set comparison below find
    // a missing one.
    for (int speed = 100; speed <= 500; speed += 100) {
        rig.command(hexOf(BuildSpeedSet(0xC0, 0x03, speed)));
        expected << hexOf(MakeSpeedReport(0xC003, speed));
    }
    rig.command(hexOf(BuildDirectionSet(0xC0, 0x03, Direction::Backward)));
    // Five speeds and one direction make six frames. The state is checked before any answer is
    // read, as it must not depend on the answers having gone out.
    QVERIFY(rig.unit->waitReceived(6, TimeoutMs));
    QCOMPARE(rig.unit->loco(0xC003).direction, int(Direction::Backward));
    QStringList got;
    // Seven answers for six commands, since the change of direction also reports speed 0.
    for (int i = 0; i < 7; ++i)
        got << rig.target.nextHex();
    QVERIFY2(clock.elapsed() >= delayMs, qPrintable(QString::number(clock.elapsed())));
    // indexOf gives -1 when the report is missing, which is checked before the position is used.
    const int direction = int(got.indexOf(hexOf(MakeDirectionReport(0xC003, Direction::Backward))));
    QVERIFY(direction >= 0);
    // Jitter may move the pair among the other answers but not split it. value() returns an empty
    // string past the end, so a pair cut off there fails the comparison instead of reading out of
    // range.
    QCOMPARE(got.value(direction + 1), hexOf(MakeSpeedReport(0xC003, 0)));
    got.remove(direction, 2);
    // Five reports are left. A duplicate would shrink the set below five and fail, although the
    // order itself is free.
    QCOMPARE(QSet<QString>(got.begin(), got.end()), expected);
    // Polled, so the count may reach 0 a little after the last answer has arrived.
    QTRY_COMPARE(rig.unit->answersWaiting(), std::size_t(0));
    // At once again.
    rig.unit->setAnswerDelay(0);
    QVERIFY(rig.sync());
}

void TestUnitSim::reports_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("speedAfter");  // of C003, set to 500 before
    QTest::addColumn<bool>("powerAfter"); // go before
    // Overload and the stop key cut the track power but keep the stored speed of 500. The halt and
    // the emergency stop do the reverse: speed 0 with the power left on.
    QTest::newRow("overload") << "overload"
                              << "00 01 03 00 06 00 00 00 00 0A 01 00 00" << 500 << false;
    QTest::newRow("halt all") << "halt"
                              << "00 01 03 00 05 00 00 00 00 02 00 00 00" << 0 << true;
    QTest::newRow("emergency stop") << "emergency"
                                    << "00 01 03 00 05 00 00 C0 03 03 00 00 00" << 0 << true;
    // The report names C004, so C003 must keep its 500.
    QTest::newRow("emergency stop of another loco")
        << "emergency other"
        << "00 01 03 00 05 00 00 C0 04 03 00 00 00" << 500 << true;
    // The program's command: answered with the same frame as a response.
    QTest::newRow("emergency stop command")
        << "emergency command"
        << "00 01 03 00 05 00 00 C0 03 03 00 00 00" << 0 << true;
    QTest::newRow("stop key") << "stop"
                              << "00 01 03 00 05 00 00 00 00 00 00 00 00" << 500 << false;
}

void TestUnitSim::reports() {
    QFETCH(QString, action);
    QFETCH(QString, expected);
    QFETCH(int, speedAfter);
    QFETCH(bool, powerAfter);
    Rig rig;
    // Brings the unit to power on and C003 at 500. Both calls send a report, and these are read
    // here so that the next datagram belongs to the action.
    rig.unit->reportPower(true);
    rig.unit->driveSpeed(0xC003, 500);
    QCOMPARE(rig.target.nextHex(), "00 01 03 00 05 00 00 00 00 01 00 00 00");
    QCOMPARE(rig.target.nextHex(), "00 09 03 00 06 00 00 C0 03 01 F4 00 00");

    if (action == "overload")
        rig.unit->reportOverload();
    else if (action == "halt")
        rig.unit->reportHalt();
    else if (action == "emergency")
        rig.unit->reportEmergencyStop(0xC003);
    else if (action == "emergency other")
        rig.unit->reportEmergencyStop(0xC004);
    else if (action == "emergency command")
        rig.command(hexOf(BuildEmergencyStop(0xC0, 0x03)));
    else
        rig.unit->reportPower(false);
    // Read before the state is checked: in the command row the frame has to travel to the unit
    // first, and the report shows that it was carried out.
    QCOMPARE(rig.target.nextHex(), expected);
    QCOMPARE(rig.unit->loco(0xC003).speed, speedAfter);
    QCOMPARE(rig.unit->trackPower(), powerAfter);
    // The other locomotive is left as it was.
    QCOMPARE(rig.unit->loco(0xC004).speed, 0);
}

void TestUnitSim::driveReportsEachChange() {
    UnitConfig config = Rig::quiet();
    config.drive = {0xC003};
    // A short period, so that the whole cycle passes well within the timeout. Its six steps give
    // seven datagrams, because the reverse also reports speed 0.
    config.driveMs = 10;
    // Handed over, not copied: GCC 14 at -O2 takes the copy of the one-element list for a write
    // past its end (-Warray-bounds on the memmove; a false alarm), and the copy is not needed.
    Rig rig(std::move(config));
    // One cycle: speed 400, F0 on, speed 800, F0 off, reverse (speed 0 too), speed 200.
    const QStringList cycle{
        "00 09 03 00 06 00 00 C0 03 01 90 00 00", "00 0D 03 00 06 00 00 C0 03 00 01 00 00",
        "00 09 03 00 06 00 00 C0 03 03 20 00 00", "00 0D 03 00 06 00 00 C0 03 00 00 00 00",
        "00 0B 03 00 05 00 00 C0 03 02 00 00 00", "00 09 03 00 06 00 00 C0 03 00 00 00 00",
        "00 09 03 00 06 00 00 C0 03 00 C8 00 00"};
    // Kept from the very first report on, because the state is rebuilt from them below, starting
    // at a new locomotive.
    std::vector<CanFrame> reports;
    for (const QString& e : cycle) {
        const QString hex = rig.target.nextHex();
        QCOMPARE(hex, e);
        reports.push_back(frameOf(hex));
    }

    // The state the unit keeps is the one its reports last showed, however far it got.
    rig.unit->stop();
    // A timeout of 0 is enough here, as only reports sent before the stop are collected.
    while (const auto d = rig.target.next(0))
        reports.push_back(frameOf(QByteArray(reinterpret_cast<const char*>(d->bytes.data()),
                                             static_cast<qsizetype>(d->bytes.size()))
                                      .toHex()));
    // Starts with the defaults of a new locomotive, and the reports are then applied in order, so
    // the last one for each value wins.
    CentralUnit::Loco shown;
    for (const CanFrame& f : reports) {
        QCOMPARE(f.uid(), 0xC003u);
        // The speed is sent high byte first: 01 90 gives 1 * 256 + 144 = 400.
        if (f.command() == Report::Speed)
            shown.speed = f[9] * 256 + f[10];
        else if (f.command() == Report::Direction)
            shown.direction = f[9];
        else if (f.command() == Report::Function)
            shown.functions[f[9]] = f[10] == 1;
    }
    const auto kept = rig.unit->loco(0xC003);
    QCOMPARE(kept.speed, shown.speed);
    QCOMPARE(kept.direction, shown.direction);
    QCOMPARE(kept.functions, shown.functions);
}

// The mutex and the list are declared before the rig and so outlive the unit, whose log function
// holds references to both.
void TestUnitSim::logsEachFrame() {
    std::mutex mutex;
    QStringList lines;
    UnitConfig config = Rig::quiet();
    // The unit can log while the test is running, so each line is added under the lock.
    config.log = [&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines << QString::fromStdString(line);
    };
    Rig rig(config);
    // Three bytes are no frame: this gives one log line and no answer.
    rig.command("00 01 02");
    rig.command(hexOf(BuildSpeedSet(0xC0, 0x03, 500)));
    // Waiting for each answer before the next command fixes the order of the log lines that are
    // checked by index below.
    QCOMPARE(rig.target.nextHex(), "00 09 03 00 06 00 00 C0 03 01 F4 00 00");
    rig.command(hexOf(BuildEmergencyStop(0xC0, 0x04)));
    QCOMPARE(rig.target.nextHex(), "00 01 03 00 05 00 00 C0 04 03 00 00 00");
    // Stopped before the lines are counted, so that the line for the last answer is in the list
    // and none is added later.
    rig.unit->stop();
    // The last locomotive commanded, whose emergency stop the key e reports.
    QCOMPARE(rig.unit->lastLoco(), 0xC004u);

    std::lock_guard lock(mutex);
    // One line for the ignored datagram, then one for the command and one for the answer of each
    // of the two valid frames.
    QCOMPARE(lines.size(), 5);
    QVERIFY2(lines[0].startsWith("<- ignored datagram of 3 bytes"), qPrintable(lines[0]));
    // Only the start and the parts that matter are compared: the frame's name, the locomotive, the
    // value and the raw bytes. Other wording may change.
    QVERIFY2(lines[1].startsWith("<- FrameSpeedSet") && lines[1].contains("C003 (DCC 3)") &&
                 lines[1].contains("speed 500") &&
                 lines[1].contains("[00 08 03 00 06 00 00 C0 03 01 F4 00 00]"),
             qPrintable(lines[1]));
    QVERIFY2(lines[2].startsWith("-> speed response") &&
                 lines[2].contains("[00 09 03 00 06 00 00 C0 03 01 F4 00 00]"),
             qPrintable(lines[2]));
    QVERIFY2(lines[3].startsWith("<- FrameEmergencyStop") &&
                 lines[3].contains("emergency stop C004 (DCC 4)") &&
                 lines[3].contains("[00 00 03 00 05 00 00 C0 04 03 00 00 00]"),
             qPrintable(lines[3]));
    QVERIFY2(lines[4].startsWith("-> system response") &&
                 lines[4].contains("emergency stop C004 (DCC 4)") &&
                 lines[4].contains("[00 01 03 00 05 00 00 C0 04 03 00 00 00]"),
             qPrintable(lines[4]));
}

// In each row one address is loopback and the other is not, so each of the two is shown to be
// checked on its own.
void TestUnitSim::refusesNetworkAddresses_data() {
    QTest::addColumn<quint32>("listen");
    QTest::addColumn<quint32>("target");
    QTest::newRow("listen on every interface") << 0x00000000u << Loopback;
    QTest::newRow("target on the LAN") << Loopback << 0xC0A8000Au; // 192.168.0.10
    QTest::newRow("target broadcast") << Loopback << 0xFFFFFFFFu;
}

void TestUnitSim::refusesNetworkAddresses() {
    QFETCH(quint32, listen);
    QFETCH(quint32, target);
    UnitConfig config = Rig::quiet();
    config.listenAddress = listen;
    config.listenPort = 0;
    config.targetAddress = target;
    // The refusal comes from the constructor, so a unit with such an address never gets as far as
    // start().
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, CentralUnit{config});

    // With both addresses on loopback the same config is accepted, and a target set later is held
    // to the same rule.
    config.listenAddress = config.targetAddress = Loopback;
    CentralUnit unit(config);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, unit.setTarget(0xC0A8000Au, 15730));
}

void TestUnitSim::options_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("result"); // the config read, or "error: ..." start of the message
    QTest::newRow("defaults") << QStringList{}
                              << "127.0.0.1:15731 -> 127.0.0.1:15730 announce 1000 drive [] 2000";
    // Covers both spellings, "--name value" and "--name=value", and addresses in 127.x.x.x other
    // than 127.0.0.1. --drive adds to a list in the order given, in hex or decimal: 0xC003 is
    // 49155.
    QTest::newRow("all values")
        << QStringList{"--listen",      "127.0.0.2:0", "--target=127.1.2.3:4000",
                       "--announce-ms", "-1",          "--drive",
                       "0xC003",        "--drive",     "3",
                       "--drive-ms",    "250"}
        << "127.0.0.2:0 -> 127.1.2.3:4000 announce -1 drive [49155 3] 250";
    QTest::newRow("address alone keeps the port")
        << QStringList{"--target", "127.0.0.5"}
        << "127.0.0.1:15731 -> 127.0.0.5:15730 announce 1000 drive [] 2000";
    // 65536 is one above the highest port, 65535.
    QTest::newRow("port out of range")
        << QStringList{"--target", "127.0.0.1:65536"} << "error: invalid value for --target";
    QTest::newRow("name, not an address")
        << QStringList{"--target", "localhost:15730"} << "error: invalid value for --target";
    // Hex needs its 0x: the same digits are accepted as 0xC003 above.
    QTest::newRow("UID not a number")
        << QStringList{"--drive", "C003"} << "error: invalid value for --drive";
    // Unlike --announce-ms, where 0 and -1 have a meaning, the drive period must not be 0.
    QTest::newRow("drive period 0")
        << QStringList{"--drive-ms", "0"} << "error: invalid value for --drive-ms";
    QTest::newRow("answers late")
        << QStringList{"--answer-delay", "150", "--answer-jitter=50"}
        << "127.0.0.1:15731 -> 127.0.0.1:15730 announce 1000 drive [] 2000 late 150+50";
    QTest::newRow("answer delay not a number")
        << QStringList{"--answer-delay", "soon"} << "error: invalid value for --answer-delay";
    QTest::newRow("missing value")
        << QStringList{"--listen"} << "error: option --listen needs a value";
    QTest::newRow("LAN refused") << QStringList{"--target", "192.168.0.10:15730"}
                                 << "error: refusing --target 192.168.0.10:15730";
    // Each address given is subject to the check; a loopback address earlier on the command line
    // does not excuse a later one.
    QTest::newRow("refused even with a good listen")
        << QStringList{"--listen", "127.0.0.1:0", "--listen", "0.0.0.0:0"}
        << "error: refusing --listen 0.0.0.0:0";
}

// Turns the parsed config into one line of text, so that a row can state all its values at once.
// Errors become "error: " plus the message and must also carry exit code 2.
void TestUnitSim::options() {
    QFETCH(QStringList, args);
    QFETCH(QString, result);
    std::vector<std::string> argv;
    for (const QString& a : args)
        argv.push_back(a.toStdString());
    const ParsedOptions parsed = ParseOptions(argv);
    QString got;
    if (parsed.action == ParsedOptions::Action::Error) {
        QCOMPARE(parsed.exitCode, 2);
        got = "error: " + QString::fromStdString(parsed.error);
    } else {
        const UnitConfig& c = parsed.options.config;
        QStringList drive;
        for (auto uid : c.drive)
            drive << QString::number(uid);
        got = QString("%1:%2 -> %3:%4 announce %5 drive [%6] %7")
                  .arg(QString::fromStdString(DottedIPv4(c.listenAddress)))
                  .arg(c.listenPort)
                  .arg(QString::fromStdString(DottedIPv4(c.targetAddress)))
                  .arg(c.targetPort)
                  .arg(c.announceMs)
                  .arg(drive.join(' '))
                  .arg(c.driveMs);
        // Added only when a delay or jitter is set, which keeps the text of the other rows short.
        if (c.answerDelayMs || c.answerJitterMs)
            got += QString(" late %1+%2").arg(c.answerDelayMs).arg(c.answerJitterMs);
    }
    // Compared by its start, so the error rows need not repeat the whole message.
    QVERIFY2(got.startsWith(result), qPrintable(got));
}

void TestUnitSim::executableRefuses_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stderrText");
    QTest::newRow("LAN target") << QStringList{"--target", "192.168.0.10:15730"} << 2
                                << "refusing --target 192.168.0.10:15730";
    // The target is a loopback address here, so the refusal can only concern --listen.
    QTest::newRow("listen on every interface")
        << QStringList{"--listen", "0.0.0.0:0", "--target", "127.0.0.1:9"} << 2
        << "refusing --listen 0.0.0.0:0";
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << "unknown option";
    QTest::newRow("help") << QStringList{"--help"} << 0 << "";
}

// Runs the real program, to show that a parse error reaches the exit code and stderr and not just
// ParseOptions.
void TestUnitSim::executableRefuses() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, stderrText);
    QProcess p;
    p.start(VELLORAN_UNIT_SIM, args);
    // A refusal must end the process by itself. This also fails when the program could not be
    // started, and errorString then gives the reason.
    QVERIFY2(p.waitForFinished(TimeoutMs), qPrintable(p.errorString()));
    // Checked first, because the exit code is only valid after a normal exit.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), exitCode);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains(stderrText), qPrintable(err));
    if (exitCode == 0)
        QVERIFY(p.readAllStandardOutput().contains("--allow-network"));
}

void TestUnitSim::executableRunsAndStopsOnSignal() {
    Peer target;
    UdpSocket commander;
    commander.bind(Loopback, 0);
    QProcess p;
    // The program listens on a port chosen by the system, which the test cannot know in advance.
    // An interval of 0 makes it announce itself exactly once, and that datagram reveals the port.
    p.start(VELLORAN_UNIT_SIM, {"--listen", "127.0.0.1:0", "--target",
                                QString("127.0.0.1:%1").arg(target.port()), "--announce-ms", "0"});
    QVERIFY(p.waitForStarted(TimeoutMs));
    const auto ping = target.next();
    // Ends the test when nothing arrived, before the empty optional would be dereferenced.
    QVERIFY(ping);
    QCOMPARE(ping->bytes, bytesOf("00 30 03 00 00 00 00 00 00 00 00 00 00"));
    // Its answers come from its listen socket: the announcement's sender is where it listens.
    const auto go = FrameGo;
    commander.sendTo(go.data(), go.size(), ping->senderAddress, ping->senderPort);
    QCOMPARE(target.nextHex(), "00 01 03 00 05 00 00 00 00 01 00 00 00");
    QByteArray out;
    // Each read takes the text out of the process buffer, and output can come in pieces. It is
    // therefore collected in out, and the whole of it is searched at every poll.
    QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).contains("-> system response"),
                             TimeoutMs);

    p.terminate(); // SIGTERM
    QVERIFY(p.waitForFinished(TimeoutMs));
    // A process killed by an unhandled signal would count as a crash exit, so a normal exit with
    // code 0 shows that the program handles SIGTERM itself.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(p.readAllStandardError().contains("stopped"));
}

// Runs on QCoreApplication, so no display is needed. The moc file is included because the class
// with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestUnitSim)
#include "tst_unitsim.moc"
