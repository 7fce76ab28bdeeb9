// SPDX-License-Identifier: GPL-3.0-or-later
#include "CentralUnit.h"

#include "UnitFrames.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace velloran::sim {

namespace {

constexpr int MaxWaitMs = 200; // a lost wake-up still ends the thread this soon

std::string endpointText(std::uint32_t address, std::uint16_t port) {
    return DottedIPv4(address) + ':' + std::to_string(port);
}

// Refuses an address outside the loopback range unless the configuration allows network use. The
// callers run it before they bind or store anything, so the exception leaves nothing half changed.
void checkLoopback(const char* what, std::uint32_t address, bool allowNetwork) {
    if (!allowNetwork && !IsLoopback(address))
        throw std::invalid_argument(std::string(what) + " address " + DottedIPv4(address) +
                                    " is outside 127.0.0.0/8 and network use is not allowed");
}

// Two digits a byte with a space between them, so the bytes 10 and 255 give "0A FF". After 32
// bytes the rest is cut to " ...", which keeps a long datagram to one short log line.
std::string hexBytes(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    const std::size_t shown = std::min<std::size_t>(bytes.size(), 32);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i)
            out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    if (shown < bytes.size())
        out += " ...";
    return out;
}

std::string frameLine(const char* arrow, const CanFrame& f) {
    return std::string(arrow) + DescribeFrame(f) + "  [" + f.hex() + "]";
}

} // namespace

// Lines collected while the state lock is held and written after it is released (declare it
// before the lock), so the log callback never runs under the lock.
struct CentralUnit::Lines {
    CentralUnit& unit;
    std::vector<std::string> lines;
    explicit Lines(CentralUnit& u) : unit(u) {}
    Lines(const Lines&) = delete;
    Lines& operator=(const Lines&) = delete;
    // Runs on unwinding too, so lines gathered before a failed send still reach the log. writeLog
    // swallows what the callback throws, which matters here: an exception that leaves a destructor
    // ends the program.
    ~Lines() { unit.writeLog(lines); }
    void add(std::string line) {
        if (unit.m_config.log)
            lines.push_back(std::move(line));
    }
};

// Both addresses are checked before the socket exists. The socket is bound here and not in
// start(), so the port is known, and datagrams can queue up in the socket, before the thread runs.
// The port is read back because a configured port of 0 lets the system choose one.
CentralUnit::CentralUnit(UnitConfig config) : m_config(std::move(config)) {
    checkLoopback("listen", m_config.listenAddress, m_config.allowNetwork);
    checkLoopback("target", m_config.targetAddress, m_config.allowNetwork);
    m_targetAddress = m_config.targetAddress;
    m_targetPort = m_config.targetPort;
    m_answering = m_config.answer;
    m_answerDelayMs = std::max(0, m_config.answerDelayMs);
    m_answerJitterMs = std::max(0, m_config.answerJitterMs);
    m_socket = std::make_unique<UdpSocket>();
    m_socket->bind(m_config.listenAddress, m_config.listenPort);
    m_listenPort = m_socket->localPort();
}

CentralUnit::~CentralUnit() {
    stop();
}

// Does nothing while the thread runs. The list server is up before the first announcement goes
// out, so a program that reacts to the announcement finds it there. If the server can't be built,
// the exception leaves before any thread exists.
void CentralUnit::start() {
    std::lock_guard run(m_runMutex);
    if (m_thread.joinable())
        return;
    m_stopping = false;
    if (m_config.serveList) {
        // A negative listPort takes the number configured for the datagram socket.
        const std::uint16_t port = m_config.listPort >= 0
                                       ? static_cast<std::uint16_t>(m_config.listPort)
                                       : m_config.listenPort;
        m_listServer = std::make_unique<ListServer>(
            m_config.listenAddress, port, m_config.locos.empty() ? BuiltInLocos() : m_config.locos,
            m_config.listFault, [this](const std::string& line) { writeLog({line}); });
    }
    m_startTime = Clock::now();
    // A negative announceMs announces nothing, 0 announces once here, and a positive one also
    // repeats from run(). A failed send is logged and does not keep the unit from starting.
    if (m_config.announceMs >= 0)
        guarded([this] { announce(); });
    m_thread = std::thread(&CentralUnit::run, this);
}

// m_runMutex stays held until the thread has ended, so code on that thread, the log callback
// included, must not call start(), stop(), running(), listPort() or setListFault(): each would
// wait for this lock while join() waits for the thread. The socket stays bound and late answers
// stay queued, so a later start() goes on with both.
void CentralUnit::stop() {
    std::lock_guard run(m_runMutex);
    if (!m_thread.joinable())
        return;
    // Set before the wake-up is sent, so that the thread finds it true once the datagram ends its
    // wait.
    m_stopping = true;
    // Wake the thread from its wait with an empty datagram to its own socket.
    const std::uint32_t self =
        m_config.listenAddress == 0 ? LoopbackAddress : m_config.listenAddress;
    // A socket bound to address 0 listens on every interface; the wake-up then goes to the
    // loopback address, as 0 is no destination to rely on.
    try {
        m_socket->sendTo(nullptr, 0, self, m_listenPort);
    } catch (const SocketError&) {
        // it still notices the stop within MaxWaitMs
    }
    m_thread.join();
    m_listServer.reset();
}

std::uint16_t CentralUnit::listPort() const {
    std::lock_guard run(m_runMutex);
    return m_listServer ? m_listServer->port() : 0;
}

void CentralUnit::setListFault(ListFault fault) {
    std::lock_guard run(m_runMutex);
    // Kept in the configuration as well, so a list server built by a later start() has the same
    // fault.
    m_config.listFault = fault;
    if (m_listServer)
        m_listServer->setFault(fault);
}

bool CentralUnit::running() const {
    std::lock_guard run(m_runMutex);
    return m_thread.joinable();
}

// The thread's loop. Each pass sends the late answers that are due, waits on the socket until the
// nearest due time, handles what came in, then runs the timed actions. Everything timed hangs on
// the wait being short enough, so a new timed action must also join the list from which waitMs is
// worked out.
void CentralUnit::run() {
    using std::chrono::milliseconds;
    std::optional<Clock::time_point> nextAnnounce, nextDrive, overloadAt, haltAt;
    if (m_config.announceMs > 0)
        nextAnnounce = m_startTime + milliseconds(m_config.announceMs);
    if (!m_config.drive.empty() && m_config.driveMs > 0)
        nextDrive = m_startTime + milliseconds(m_config.driveMs);
    // Overload and halt happen once per start(); 0 means in the first pass, a negative value
    // never.
    if (m_config.overloadAfterMs >= 0)
        overloadAt = m_startTime + milliseconds(m_config.overloadAfterMs);
    if (m_config.haltAfterMs >= 0)
        haltAt = m_startTime + milliseconds(m_config.haltAfterMs);

    // Runs a periodic action when its time has come and schedules the next one.
    auto due = [](std::optional<Clock::time_point>& at, Clock::time_point now) {
        return at && now >= *at;
    };
    // Adds the period to the planned time and not to now, so small delays do not add up. With a
    // period of 100, an action planned for 1000 and run at 1030 is next due at 1100; run only at
    // 1450, it is next due at 1550.
    auto reschedule = [](std::optional<Clock::time_point>& at, int periodMs,
                         Clock::time_point now) {
        *at += milliseconds(periodMs);
        if (*at <= now) // fell behind (a suspended process): no burst of catch-up frames
            *at = now + milliseconds(periodMs);
    };

    std::vector<Datagram> batch;
    while (!m_stopping) {
        Clock::time_point now = Clock::now();
        int waitMs = MaxWaitMs;
        std::optional<Clock::time_point> nextAnswer;
        guarded([&] { nextAnswer = transmitDue(now); });
        for (const auto& at : {nextAnnounce, nextDrive, overloadAt, haltAt, nextAnswer}) {
            if (!at)
                continue;
            // Rounded up: rounding down would turn the last fraction of a millisecond into a wait
            // of 0, and the loop would spin until the time came. The upper bound is the wait found
            // so far, so the nearest time wins: 120 and then 50 ms left give 50, and a time
            // already past gives 0.
            const auto left = std::chrono::ceil<milliseconds>(*at - now).count();
            waitMs = static_cast<int>(std::clamp<long long>(left, 0, waitMs));
        }
        if (m_socket->waitReadable(waitMs)) {
            batch.clear();
            const std::size_t taken = m_socket->receiveWaiting(batch, 64, ReceiveBufferSize);
            if (m_stopping)
                break;
            // Guarded one by one, so a datagram whose answer can't be sent does not cost the rest
            // of the batch.
            for (const Datagram& d : batch)
                guarded([&] { handleDatagram(d); });
            if (taken > batch.size()) {
                Lines out(*this);
                out.add("<- ignored " + std::to_string(taken - batch.size()) +
                        " datagram(s) longer than " + std::to_string(ReceiveBufferSize) + " bytes");
            }
        }
        // Read afresh, since the wait and the handling may have taken long enough for an action to
        // fall due.
        now = Clock::now();
        if (due(nextAnnounce, now)) {
            guarded([this] { announce(); });
            reschedule(nextAnnounce, m_config.announceMs, now);
        }
        if (due(nextDrive, now)) {
            for (std::uint32_t uid : m_config.drive)
                guarded([&] { driveStep(uid); });
            reschedule(nextDrive, m_config.driveMs, now);
        }
        if (due(overloadAt, now)) {
            guarded([this] { reportOverload(); });
            overloadAt.reset();
        }
        if (due(haltAt, now)) {
            guarded([this] { reportHalt(0); });
            haltAt.reset();
        }
    }
}

// Turns a failure into a log line. Without it an exception from a send would leave the thread's
// function and end the whole process. The action's locks are already released by unwinding when
// the line is written.
void CentralUnit::guarded(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        writeLog({std::string("!! ") + e.what()});
    }
}

void CentralUnit::writeLog(const std::vector<std::string>& lines) {
    if (!m_config.log || lines.empty())
        return;
    // A lock of its own, apart from the state lock: lines of one call stay together when several
    // threads log.
    std::lock_guard lock(m_logMutex);
    for (const auto& line : lines) {
        try {
            m_config.log(line);
        } catch (...) {
            // a failing log must not stop the unit
        }
    }
}

void CentralUnit::handleDatagram(const Datagram& d) {
    const bool ownWakeUp = d.bytes.empty() && d.senderPort == m_listenPort;
    if (ownWakeUp)
        return; // left over from an earlier stop()
    Lines out(*this);
    std::lock_guard lock(m_mutex);
    const auto frame = CanFrame::fromDatagram(d.bytes.data(), d.bytes.size());
    if (!frame) {
        out.add("<- ignored datagram of " + std::to_string(d.bytes.size()) + " bytes from " +
                endpointText(d.senderAddress, d.senderPort) + "  [" + hexBytes(d.bytes) + "]");
        return;
    }
    // Every frame that parses counts, even one the unit then ignores. The state lock is held to
    // the end of this method, so a thread woken in waitReceived() goes on only after the command
    // has been applied and its answers sent or queued.
    ++m_receivedCount;
    if (m_config.keepFrames)
        m_received.push_back(*frame);
    m_receivedChanged.notify_all();

    std::vector<CanFrame> answers;
    // Applied even when the unit is not answering: the state changes, and only the answers are
    // dropped.
    const bool known = applyCommand(*frame, answers);
    std::string line = frameLine("<- ", *frame);
    if (!known)
        line += "  ignored";
    else if (!m_answering)
        line += "  (not answering)";
    out.add(std::move(line));
    if (!m_answering)
        return;
    if (m_answerDelayMs == 0 && m_answerJitterMs == 0) {
        for (const CanFrame& a : answers)
            transmit(a, out);
        return;
    }
    // Late: one time for the command's answers, which keep their order among themselves.
    int jitter = 0;
    // A xorshift step; the sequence follows from the seed alone, and a seed of 0 would stay 0. The
    // remainder includes the upper end: a jitter of 20 gives 0 to 20 ms.
    if (m_answerJitterMs > 0) {
        m_jitterSeed ^= m_jitterSeed << 13;
        m_jitterSeed ^= m_jitterSeed >> 17;
        m_jitterSeed ^= m_jitterSeed << 5;
        jitter = static_cast<int>(m_jitterSeed % static_cast<std::uint32_t>(m_answerJitterMs + 1));
    }
    // Answers to different commands may overtake each other: one with a delay of 20 ms leaves
    // after one to a command 5 ms later that draws a delay of 0.
    const Clock::time_point at = Clock::now() + std::chrono::milliseconds(m_answerDelayMs + jitter);
    for (const CanFrame& a : answers)
        m_lateAnswers.emplace(at, a);
}

std::optional<CentralUnit::Clock::time_point> CentralUnit::transmitDue(Clock::time_point now) {
    Lines out(*this);
    std::lock_guard lock(m_mutex);
    while (!m_lateAnswers.empty() && m_lateAnswers.begin()->first <= now) {
        // Copied and removed before the send, so an answer whose send throws is dropped and not
        // tried again in each pass. Those behind it stay queued for the next pass.
        const CanFrame frame = m_lateAnswers.begin()->second;
        m_lateAnswers.erase(m_lateAnswers.begin());
        transmit(frame, out);
    }
    if (m_lateAnswers.empty())
        return std::nullopt;
    return m_lateAnswers.begin()->first;
}

// Applies to later commands only. Answers already queued keep their time, so after a change to 0
// new answers can go out ahead of them.
void CentralUnit::setAnswerDelay(int delayMs, int jitterMs) {
    std::lock_guard lock(m_mutex);
    m_answerDelayMs = std::max(0, delayMs);
    m_answerJitterMs = std::max(0, jitterMs);
}

std::size_t CentralUnit::answersWaiting() const {
    std::lock_guard lock(m_mutex);
    return m_lateAnswers.size();
}

// Carries out one command of the program and lists its answers; false for a frame the unit
// does not know (a response, an unknown command or sub-command, an unexpected DLC).
bool CentralUnit::applyCommand(const CanFrame& f, std::vector<CanFrame>& answers) {
    // The caller holds the state lock. Nothing is sent here, which lets handleDatagram() send the
    // answers at once, delay them or drop them. Looking up a UID creates the locomotive, so a mere
    // query for a new one is answered with its default values.
    if (IsResponse(f))
        return false;
    const std::uint32_t uid = f.uid();
    const std::uint8_t dlc = f.dlc();
    switch (CommandCode(f)) {
    case CommandCode::System:
        if (dlc != 5)
            return false;
        switch (f[9]) {
        case SystemSub::Stop:
        case SystemSub::Go:
            m_trackPower = f[9] == SystemSub::Go;
            break;
        case SystemSub::Halt:
            haltLocos(uid);
            break;
        case SystemSub::EmergencyStop:
            // That locomotive alone stops at once; the track power stays as it is.
            if (uid == 0)
                return false;
            m_locos[uid].speed = 0;
            m_lastLoco = uid;
            break;
        default:
            return false;
        }
        answers.push_back(MakeSystemReport(f[9], uid));
        return true;
    case CommandCode::Speed: {
        if (dlc != 4 && dlc != 6)
            return false;
        Loco& loco = m_locos[uid];
        m_lastLoco = uid;
        // The short form only asks; the long one sets the speed from two bytes, high byte first: 1
        // and 244 give 1 * 256 + 244 = 500. Anything above SpeedMax is held to it, and the answer
        // reports the value kept.
        if (dlc == 6)
            loco.speed = std::min(SpeedMax, f[9] * 256 + f[10]);
        answers.push_back(MakeSpeedReport(uid, loco.speed));
        return true;
    }
    case CommandCode::Direction: {
        if (dlc != 4 && dlc != 5)
            return false;
        if (dlc == 5 && f[9] > Direction::Reverse)
            return false;
        // The short form passes 0, so a command whose direction byte is 0 is handled just like a
        // query.
        for (const CanFrame& report : turn(uid, dlc == 5 ? f[9] : 0))
            answers.push_back(report);
        return true;
    }
    case CommandCode::Function: {
        // The function number is checked before it is used as an index below.
        if ((dlc != 5 && dlc != 6) || f[9] >= FunctionCount)
            return false;
        Loco& loco = m_locos[uid];
        m_lastLoco = uid;
        if (dlc == 6)
            loco.functions[f[9]] = f[10] != 0;
        answers.push_back(MakeFunctionReport(uid, f[9], loco.functions[f[9]]));
        return true;
    }
    default:
        return false;
    }
}

void CentralUnit::haltLocos(std::uint32_t uid) {
    // UID 0 stands for every locomotive known so far. m_lastLoco is left alone in either case.
    if (uid == 0) {
        for (auto& [id, loco] : m_locos)
            loco.speed = 0;
    } else {
        m_locos[uid].speed = 0;
    }
}

// The caller holds the state lock. The send comes first: if it throws, the frame is neither
// counted, kept nor logged. The target is read now, so a late answer goes to the target set when
// it leaves, not when its command came.
void CentralUnit::transmit(const CanFrame& frame, Lines& lines) {
    m_socket->sendTo(frame.data(), frame.size(), m_targetAddress, m_targetPort);
    ++m_sentCount;
    if (m_config.keepFrames)
        m_sent.push_back(frame);
    lines.add(frameLine("-> ", frame));
}

void CentralUnit::setTarget(std::uint32_t address, std::uint16_t port) {
    checkLoopback("target", address, m_config.allowNetwork);
    std::lock_guard lock(m_mutex);
    m_targetAddress = address;
    m_targetPort = port;
}

void CentralUnit::send(const CanFrame& frame) {
    Lines out(*this);
    std::lock_guard lock(m_mutex);
    transmit(frame, out);
}

void CentralUnit::sendRaw(const std::vector<std::uint8_t>& bytes) {
    // Bytes that form a frame go out through send() and are counted and kept as such; other bytes
    // are only logged. This is done before locking, as send() takes the state lock itself.
    if (const auto frame = CanFrame::fromDatagram(bytes.data(), bytes.size()))
        return send(*frame);
    Lines out(*this);
    std::lock_guard lock(m_mutex);
    m_socket->sendTo(bytes, m_targetAddress, m_targetPort);
    out.add("-> datagram of " + std::to_string(bytes.size()) + " bytes  [" + hexBytes(bytes) + "]");
}

void CentralUnit::announce() {
    send(MakeAnnounce());
}

void CentralUnit::reportOverload() {
    Lines out(*this);
    std::lock_guard lock(m_mutex);
    m_trackPower = false;
    transmit(MakeOverloadReport(), out);
}

void CentralUnit::reportHalt(std::uint32_t uid) {
    Lines out(*this);
    std::lock_guard lock(m_mutex);
    haltLocos(uid);
    transmit(MakeSystemReport(SystemSub::Halt, uid), out);
}

void CentralUnit::reportEmergencyStop(std::uint32_t uid) {
    Lines out(*this);
    std::lock_guard lock(m_mutex);
    m_locos[uid].speed = 0;
    transmit(MakeSystemReport(SystemSub::EmergencyStop, uid), out);
}

void CentralUnit::reportPower(bool go) {
    Lines out(*this);
    std::lock_guard lock(m_mutex);
    m_trackPower = go;
    transmit(MakeSystemReport(go ? SystemSub::Go : SystemSub::Stop), out);
}

// setSpeed(), setDirection() and setFunction() expect the state lock to be held, so that
// driveStep() can use them under its own lock. The speed is held to 16 bits and not to SpeedMax,
// unlike a command's.
void CentralUnit::setSpeed(std::uint32_t uid, int speed, Lines& lines) {
    Loco& loco = m_locos[uid];
    m_lastLoco = uid;
    loco.speed = std::clamp(speed, 0, 0xFFFF);
    transmit(MakeSpeedReport(uid, loco.speed), lines);
}

// Changes the state and returns the reports without sending them, as a command's answers may be
// delayed while setDirection() sends at once. Reverse takes the sum of both directions less the
// current one, which is the other one. Only a real change stops the locomotive and adds a speed
// report; the same direction again leaves its speed.
std::vector<CanFrame> CentralUnit::turn(std::uint32_t uid, int dir) {
    Loco& loco = m_locos[uid];
    m_lastLoco = uid;
    const int next = dir == Direction::None ? loco.direction
                     : dir == Direction::Reverse
                         ? Direction::Forward + Direction::Backward - loco.direction
                         : dir;
    std::vector<CanFrame> reports{MakeDirectionReport(uid, next)};
    if (next != loco.direction) {
        loco.speed = 0;
        reports.push_back(MakeSpeedReport(uid, 0));
    }
    loco.direction = next;
    return reports;
}

void CentralUnit::setDirection(std::uint32_t uid, int dir, Lines& lines) {
    if (dir < 1 || dir > 3)
        throw std::invalid_argument("direction must be 1, 2 or 3");
    for (const CanFrame& report : turn(uid, dir))
        transmit(report, lines);
}

void CentralUnit::setFunction(std::uint32_t uid, int fn, bool on, Lines& lines) {
    // Checked before the lookup, so a bad number neither creates a locomotive nor indexes outside
    // its functions.
    if (fn < 0 || fn > 31)
        throw std::invalid_argument("function must be 0..31");
    Loco& loco = m_locos[uid];
    m_lastLoco = uid;
    loco.functions[static_cast<std::size_t>(fn)] = on;
    transmit(MakeFunctionReport(uid, fn, on), lines);
}

void CentralUnit::driveSpeed(std::uint32_t uid, int speed) {
    Lines out(*this);
    std::lock_guard lock(m_mutex);
    setSpeed(uid, speed, out);
}

void CentralUnit::driveDirection(std::uint32_t uid, int dir) {
    Lines out(*this);
    std::lock_guard lock(m_mutex);
    setDirection(uid, dir, out);
}

void CentralUnit::driveFunction(std::uint32_t uid, int fn, bool on) {
    Lines out(*this);
    std::lock_guard lock(m_mutex);
    setFunction(uid, fn, on, out);
}

void CentralUnit::driveStep(std::uint32_t uid) {
    Lines out(*this);
    std::lock_guard lock(m_mutex);
    // Counted per locomotive and before the send, so a failed step is skipped, not repeated. Six
    // steps make a round, and each round uses the next of functions 0 to 4: step 13 is 13 % 6 = 1
    // in round 2 and switches function 2 on, step 15 switches it off. After 30 steps the pattern
    // starts again.
    const int step = m_driveSteps[uid]++;
    const int fn = (step / 6) % 5;
    switch (step % 6) {
    case 0:
        setSpeed(uid, 400, out);
        break;
    case 1:
        setFunction(uid, fn, true, out);
        break;
    case 2:
        setSpeed(uid, 800, out);
        break;
    case 3:
        setFunction(uid, fn, false, out);
        break;
    case 4:
        setDirection(uid, 3, out);
        break;
    default:
        setSpeed(uid, 200, out);
        break;
    }
}

std::vector<CanFrame> CentralUnit::received() const {
    // A copy taken under the lock, so the caller can read it while the thread goes on. It stays
    // empty without keepFrames, whereas the count runs in either case.
    std::lock_guard lock(m_mutex);
    return m_received;
}

std::size_t CentralUnit::receivedCount() const {
    std::lock_guard lock(m_mutex);
    return m_receivedCount;
}

void CentralUnit::clearReceived() {
    std::lock_guard lock(m_mutex);
    m_received.clear();
    m_receivedCount = 0;
}

bool CentralUnit::waitReceived(std::size_t count, int timeoutMs) const {
    std::unique_lock lock(m_mutex);
    // The count is the total since the last clearReceived(), not the number of new frames: to wait
    // for one more, pass receivedCount() + 1. Returns at once when the total is already reached,
    // and false when the time runs out first. The wait releases the lock, without which no frame
    // could be handled.
    return m_receivedChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [&] { return m_receivedCount >= count; });
}

std::vector<CanFrame> CentralUnit::sent() const {
    std::lock_guard lock(m_mutex);
    return m_sent;
}

std::size_t CentralUnit::sentCount() const {
    std::lock_guard lock(m_mutex);
    return m_sentCount;
}

void CentralUnit::clearSent() {
    std::lock_guard lock(m_mutex);
    m_sent.clear();
    m_sentCount = 0;
}

CentralUnit::Loco CentralUnit::loco(std::uint32_t uid) const {
    std::lock_guard lock(m_mutex);
    // Uses find() since a lookup by index would add the locomotive; an unknown one reads as a
    // default Loco.
    const auto it = m_locos.find(uid);
    return it == m_locos.end() ? Loco{} : it->second;
}

bool CentralUnit::trackPower() const {
    std::lock_guard lock(m_mutex);
    return m_trackPower;
}

std::uint32_t CentralUnit::lastLoco() const {
    std::lock_guard lock(m_mutex);
    return m_lastLoco;
}

void CentralUnit::setAnswering(bool on) {
    std::lock_guard lock(m_mutex);
    // Answers already queued still go out after this is turned off, as transmitDue() does not look
    // at it.
    m_answering = on;
}

bool CentralUnit::answering() const {
    std::lock_guard lock(m_mutex);
    return m_answering;
}

} // namespace velloran::sim
