// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated CS2 central unit: the unit's side of the UDP protocol, on loopback by default.
//
// It receives the program's commands on one socket (listen address, port 15731 by default) and
// sends every frame of its own from that same socket to the target (port 15730 of the
// program's host by default), never back to a command's source port. It announces itself with
// an unprompted ping, answers each command with the response the program relies on, keeps the
// track power and each locomotive's speed, direction and functions by UID, can act as another
// controller that changes locomotives by itself, and logs one readable line per frame.
//
// All members may be called from any thread. The unit's own thread (start()/stop()) receives
// the commands and runs the timed announcements, drive steps and scheduled reports.
#pragma once

#include "CanFrame.h"
#include "ListServer.h"
#include "UdpSocket.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velloran::sim {

inline constexpr std::uint32_t LoopbackAddress = 0x7F000001; // 127.0.0.1
inline constexpr std::uint16_t UnitPort = CommandPort;       // the unit receives commands here
inline constexpr std::uint16_t ProgramPort = ReportPort;     // and sends its frames here

struct UnitConfig {
    std::uint32_t listenAddress = LoopbackAddress;
    std::uint16_t listenPort = UnitPort; // 0 = the system chooses (see listenPort())
    std::uint32_t targetAddress = LoopbackAddress;
    std::uint16_t targetPort = ProgramPort;
    int announceMs = 1000; // ping at start() and then this often; 0: only at start; <0: never
    bool answer = true;    // answer commands (see setAnswering)
    // Answer late, as a unit behind a slow link does: each command's answers leave this many
    // milliseconds after the command came, plus a random 0..answerJitterMs of their own (so
    // answers of commands close together may leave in another order). See setAnswerDelay.
    int answerDelayMs = 0;
    int answerJitterMs = 0;
    std::vector<std::uint32_t> drive; // locomotives changed by "another controller"
    int driveMs = 2000;               // one drive step of each of them this often (<= 0: never)
    int overloadAfterMs = -1;         // one overload report this long after start(); <0: never
    int haltAfterMs = -1;      // one halt report of every locomotive after start(); <0: never
    bool allowNetwork = false; // otherwise both addresses must be in 127.0.0.0/8
    bool keepFrames = true;    // keep the frames for received()/sent(); counts are kept anyway
    // The locomotive list over TCP on the listen address (ListServer.h). Off unless asked for:
    // the server binds its port at start() and closes it at stop(), so a unit that is never
    // started binds no TCP port.
    bool serveList = false;
    int listPort = -1; // -1: the number of the UDP listen port (0 there: the system chooses)
    std::string locos; // the list's text in the unit's format; empty: BuiltInLocos()
    ListFault listFault = ListFault::None;
    // One readable line per frame in ("<- ") and out ("-> ") and per ignored datagram; called
    // from the thread that caused the frame, one call at a time. It must not call into the unit.
    std::function<void(const std::string&)> log;
};

class CentralUnit {
public:
    struct Loco {
        int speed = 0;
        int direction = Direction::Forward; // or Direction::Backward
        std::array<bool, FunctionCount> functions{};
    };

    // Checks the addresses (std::invalid_argument for one outside 127.0.0.0/8 without
    // allowNetwork) and binds the listen socket (SocketError).
    explicit CentralUnit(UnitConfig config);
    ~CentralUnit(); // stop()
    CentralUnit(const CentralUnit&) = delete;
    CentralUnit& operator=(const CentralUnit&) = delete;

    // start(): sends the first announcement (unless announceMs < 0) and starts the unit's thread;
    // the timers (announce, drive, overload/halt after) count from here. stop(): ends the thread
    // at once. Both do nothing when already in that state; a stopped unit can be started again.
    void start();
    void stop();
    bool running() const;

    std::uint16_t listenPort() const { return m_listenPort; }
    // The TCP port of the locomotive list while the unit runs with serveList, else 0.
    std::uint16_t listPort() const;
    // The fault of the next answers of the list (ListFault::Refuse only takes effect at start()).
    void setListFault(ListFault fault);
    // Throws std::invalid_argument for an address outside 127.0.0.0/8 without allowNetwork.
    void setTarget(std::uint32_t address, std::uint16_t port);

    // Unprompted frames to the target. These throw SocketError when the send fails; failures on
    // the unit's own thread are logged ("!! ...") instead.
    void send(const CanFrame& frame);
    void sendRaw(const std::vector<std::uint8_t>& bytes); // any datagram, any length
    void announce();                                      // ping, DLC 0
    // System reports as the unit makes them on its own. Each one also changes the unit's state:
    // overload switches the track power off (without a stop report, so the overload stays
    // shown); halt (uid 0: every locomotive) and emergency stop set the speed to 0 (no speed
    // reports); reportPower is the unit's own stop/go key: it sets the track power and reports it.
    void reportOverload();
    void reportHalt(std::uint32_t uid = 0);
    void reportEmergencyStop(std::uint32_t uid);
    void reportPower(bool go);

    // As another controller: change a locomotive and report the change with the response frame
    // the unit sends for the command. driveSpeed takes 0..65535 as given (no clamp to 1000, so a
    // test can make the unit report more). driveDirection takes 1, 2 or 3 (reverse); a change of
    // direction sets the speed to 0 and reports that too. driveFunction takes 0..31.
    void driveSpeed(std::uint32_t uid, int speed);
    void driveDirection(std::uint32_t uid, int dir);
    void driveFunction(std::uint32_t uid, int fn, bool on);
    // One step of the drive timer's cycle for this locomotive: speed 400, F(n) on, speed 800,
    // F(n) off, reverse (speed 0), speed 200; n goes 0..4, one per cycle.
    void driveStep(std::uint32_t uid);

    // Every 13-byte frame that arrived (known or not), in order, since start or clearReceived().
    std::vector<CanFrame> received() const;
    std::size_t receivedCount() const;
    void clearReceived();
    bool waitReceived(std::size_t count, int timeoutMs) const; // true when receivedCount() >= count
    // Every frame the unit sent (answers, reports, announcements), in order.
    std::vector<CanFrame> sent() const;
    std::size_t sentCount() const;
    void clearSent();

    Loco loco(std::uint32_t uid) const; // a UID never seen has the initial state
    bool trackPower() const;            // false (stop) until a go
    // UID of the last locomotive commanded (speed, direction, function, emergency stop) or
    // driven, or 0.
    std::uint32_t lastLoco() const;

    // Off: commands are still received, recorded and carried out, but not answered.
    void setAnswering(bool on);
    bool answering() const;
    // Answers from now on leave delayMs (+ 0..jitterMs) after their command (0, 0: at once).
    void setAnswerDelay(int delayMs, int jitterMs = 0);
    // Answers of commands already carried out that have not left yet.
    std::size_t answersWaiting() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Lines; // log lines written once the state lock is released

    void run();
    void handleDatagram(const Datagram& d);
    bool applyCommand(const CanFrame& f, std::vector<CanFrame>& answers);
    void transmit(const CanFrame& frame, Lines& lines);
    // Sends the late answers whose time has come; the time of the next one, if any.
    std::optional<Clock::time_point> transmitDue(Clock::time_point now);
    void setSpeed(std::uint32_t uid, int speed, Lines& lines);
    // A locomotive's direction: 1 forward, 2 backward, 3 the other way round, 0 unchanged (a
    // query). Its reports: the direction, and the speed 0 when the direction changed (the
    // locomotive stops).
    std::vector<CanFrame> turn(std::uint32_t uid, int dir);
    void setDirection(std::uint32_t uid, int dir, Lines& lines);
    void setFunction(std::uint32_t uid, int fn, bool on, Lines& lines);
    void haltLocos(std::uint32_t uid);
    void writeLog(const std::vector<std::string>& lines);
    void guarded(const std::function<void()>& action);

    UnitConfig m_config;
    std::unique_ptr<UdpSocket> m_socket;
    std::uint16_t m_listenPort = 0;

    mutable std::mutex m_mutex; // everything below up to the log mutex
    mutable std::condition_variable m_receivedChanged;
    std::uint32_t m_targetAddress = 0;
    std::uint16_t m_targetPort = 0;
    bool m_answering = true;
    bool m_trackPower = false;
    std::uint32_t m_lastLoco = 0;
    std::map<std::uint32_t, Loco> m_locos;
    std::map<std::uint32_t, int> m_driveSteps;
    int m_answerDelayMs = 0;
    int m_answerJitterMs = 0;
    std::multimap<Clock::time_point, CanFrame> m_lateAnswers; // in the order they leave
    std::uint32_t m_jitterSeed = 0x2545F491;
    std::vector<CanFrame> m_received;
    std::size_t m_receivedCount = 0;
    std::vector<CanFrame> m_sent;
    std::size_t m_sentCount = 0;

    std::mutex m_logMutex;

    mutable std::mutex m_runMutex; // start/stop
    std::thread m_thread;
    std::unique_ptr<ListServer> m_listServer;
    std::atomic<bool> m_stopping{false};
    Clock::time_point m_startTime;
};

} // namespace velloran::sim
