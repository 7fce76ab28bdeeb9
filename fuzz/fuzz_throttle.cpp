// SPDX-License-Identifier: GPL-3.0-or-later
// The throttle's rules under everything at once: the hand (presses and releases of toggles, a
// momentary F1 and a timed F2 by key, click and controller, the speed bar, the direction, the
// window's deactivation, other selections, a change of unit, the end, input that comes while a
// frame goes out), two simulated units that answer every command, another controller changing
// the locomotive at any rate, a network that loses, doubles and delays frames (up to 5 s, so
// answers come reordered and late), and sends that fail for a while.
//
// Input: 4 bytes for the network's dice, then one action per 2 bytes (see Do()).
// Once the input is used up, the hand lets go of everything, the sends work, the other
// controller stops, and the clock runs on; then:
//  a. the throttle shows each function, the speed (field and bar) and the direction of the
//     selected locomotive as the unit last reported them (the bar where the position stored by
//     the last speed report is that speed's: a halt stores none, and a move of the bar to the
//     stored position sends nothing);
//  c. no frame goes out any more;
//  d. every on a hold sent was followed by an off to the same unit and locomotive (also when
//     the end came inside a send, unless the sends failed at the end itself);
//  f. no hold is left; after every ending of all holds, none is active.
#include "Throttle.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace velloran;
using Act = Throttle::Act;
using Input = Throttle::Input;

const QString UnitA = QStringLiteral("127.0.0.1");
const QString UnitB = QStringLiteral("127.0.0.2");
constexpr std::uint16_t Locos[] = {0xC003, 0xC00C};
constexpr int Momentary = 1;
constexpr int Timed = 2;
constexpr int TimedSeconds = 2;
constexpr int DccMaxFunction = 28;

// VELLORAN_FUZZ_TRACE=1: every step on stderr (to read a finding).
const bool Trace = std::getenv("VELLORAN_FUZZ_TRACE") != nullptr;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "property broken: %s\n", what.c_str());
    std::abort();
}

CanFrame Response(std::uint8_t command, std::uint16_t uid, std::uint8_t dlc) {
    CanFrame f;
    f[1] = static_cast<std::uint8_t>(command | 1);
    f[2] = 0x03;
    f[4] = dlc;
    f[7] = static_cast<std::uint8_t>(uid >> 8);
    f[8] = static_cast<std::uint8_t>(uid & 0xFF);
    return f;
}
CanFrame SpeedReport(std::uint16_t uid, int speed) {
    CanFrame f = Response(Command::Speed, uid, 6);
    f[9] = static_cast<std::uint8_t>(speed / 256);
    f[10] = static_cast<std::uint8_t>(speed % 256);
    return f;
}
CanFrame DirectionReport(std::uint16_t uid, std::uint8_t direction) {
    CanFrame f = Response(Command::Direction, uid, 5);
    f[9] = direction;
    return f;
}
CanFrame FunctionReport(std::uint16_t uid, int n, bool on) {
    CanFrame f = Response(Command::Function, uid, 6);
    f[9] = static_cast<std::uint8_t>(n);
    f[10] = on ? 1 : 0;
    return f;
}
CanFrame SystemReport(std::uint8_t sub, std::uint16_t uid) {
    CanFrame f = Response(Command::System, uid, 5);
    f[9] = sub;
    return f;
}

// A unit: each locomotive's speed, direction and functions; it answers every command.
struct Loco {
    int speed = 0;
    std::uint8_t direction = Direction::Forward;
    FunctionMask on = 0;
};
struct Unit {
    std::map<std::uint16_t, Loco> locos;
    std::vector<CanFrame> Execute(const CanFrame& c) {
        Loco& l = locos[c.uidLow()];
        const std::uint16_t uid = c.uidLow();
        switch (c.command()) {
        case Command::Speed:
            if (c.dlc() == 6)
                l.speed = c[9] * 256 + c[10];
            return {SpeedReport(uid, l.speed)};
        case Command::Direction:
            if (c.dlc() == 5 && (c[9] == 1 || c[9] == 2))
                l.direction = c[9];
            else if (c.dlc() == 5 && c[9] == 3)
                l.direction = l.direction == 1 ? 2 : 1;
            return {DirectionReport(uid, l.direction)};
        case Command::Function:
            if (c[9] >= FunctionCount)
                return {};
            if (c.dlc() == 6)
                l.on = c[10] == 1 ? l.on | FunctionBit(c[9]) : l.on & ~FunctionBit(c[9]);
            return {FunctionReport(uid, c[9], HasFunction(l.on, c[9]))};
        case Command::System:
            if (c[9] == SystemSub::EmergencyStop)
                l.speed = 0;
            return {SystemReport(c[9], uid)};
        default:
            return {};
        }
    }
};

struct Delivery {
    std::int64_t at;
    std::uint64_t order;
    QString unit;
    CanFrame frame;
    bool operator<(const Delivery& o) const {
        return std::tie(at, order) < std::tie(o.at, o.order);
    }
};

struct Harness : Throttle::Port {
    Throttle t{*this};
    std::int64_t now = 0;
    std::int64_t wake = -1;
    bool failing = false;
    std::int64_t failingUntil = 0;
    std::map<QString, Unit> units;
    std::set<Delivery> inFlight; // the units' frames on their way to the throttle
    std::uint64_t order = 0;
    std::uint32_t dice = 1;
    std::uint8_t lossRate = 0, delayRate = 0, doubleRate = 0;
    bool networkFair = false; // the quiet end: nothing lost, doubled or late
    std::size_t sends = 0;
    int pumpDepth = 0;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> nested; // actions for the next pump
    // Holds' ons not yet followed by their off: unit, UID, function.
    std::set<std::tuple<QString, std::uint16_t, int>> pendingOffs;
    bool endFailed = false;
    // What the unit last reported of the locomotive selected, as delivered to the throttle.
    std::map<int, bool> lastFunction;
    std::optional<int> lastSpeed;
    std::optional<std::uint8_t> lastDirection;

    std::uint32_t Roll() {
        dice ^= dice << 13;
        dice ^= dice >> 17;
        dice ^= dice << 5;
        return dice;
    }
    bool Chance(std::uint8_t rate) { return !networkFair && (Roll() & 0xFF) < rate; }

    // --- Port ---
    std::int64_t NowMs() override { return now; }
    bool Write(const CanFrame& frame, const QString& unit) override {
        if (Trace)
            std::fprintf(stderr, "%6lld %s %s%s\n", static_cast<long long>(now),
                         failing ? "fail" : "send", frame.hex().c_str(),
                         unit == UnitA ? "" : " (B)");
        if (failing)
            return false;
        ++sends;
        if (frame.command() == Command::Function && frame.dlc() == 6 && frame[9] < FunctionCount) {
            const auto key = std::make_tuple(unit, frame.uidLow(), int(frame[9]));
            if (frame[10] == 0)
                pendingOffs.erase(key);
            else if ((frame[9] == Momentary || frame[9] == Timed) && t.Held(frame[9]))
                pendingOffs.insert(key);
        }
        if (Chance(lossRate))
            return true; // lost on the way to the unit
        for (const CanFrame& answer : units[unit].Execute(frame))
            Deliver(unit, answer);
        return true;
    }
    void Pump() override {
        if (pumpDepth > 6)
            return;
        ++pumpDepth;
        DeliverDue();
        for (const auto& [a, b] : std::exchange(nested, {}))
            Do(a, b);
        --pumpDepth;
    }
    void WakeAt(std::int64_t due) override {
        if (wake < 0 || due < wake)
            wake = due;
    }

    void Deliver(const QString& unit, const CanFrame& frame) {
        if (Chance(lossRate))
            return;
        static constexpr std::int64_t Delays[] = {10, 200, 900, 1600, 3000, 5000};
        const std::int64_t delay = Chance(delayRate) ? Delays[Roll() % 6] : 0;
        inFlight.insert({now + delay, ++order, unit, frame});
        if (Chance(doubleRate))
            inFlight.insert({now + delay + Delays[Roll() % 3], ++order, unit, frame});
    }
    // The window's report handler: the unit in use only.
    void Receive(const Delivery& d) {
        if (Trace)
            std::fprintf(stderr, "%6lld  got %s%s\n", static_cast<long long>(now),
                         d.frame.hex().c_str(), d.unit == t.Unit() ? "" : " (dropped)");
        if (d.unit != t.Unit())
            return;
        const CanFrame& f = d.frame;
        if (f.uidLow() == t.Addr()) {
            if (f.command() == Report::Function && f.dlc() == 6 && f[9] < FunctionCount)
                lastFunction[f[9]] = f[10] == 1;
            else if (f.command() == Report::Speed && (f.dlc() == 6 || f.dlc() == 4))
                lastSpeed = f.dlc() == 6 ? f[9] * 256 + f[10] : 0;
            else if (f.command() == Report::Direction && f.dlc() == 5 && f[9] <= 2)
                lastDirection = f[9];
        }
        if (f.command() == Report::System &&
            ((f[9] == SystemSub::Halt && f.uidLow() == 0) ||
             (f[9] == SystemSub::EmergencyStop && f.uidLow() == t.Addr())))
            lastSpeed = 0;
        t.Report(f);
        if (Trace)
            std::fprintf(stderr, "         -> on %08X\n", t.On());
    }
    void DeliverDue() {
        while (!inFlight.empty() && inFlight.begin()->at <= now) {
            const Delivery d = *inFlight.begin();
            inFlight.erase(inFlight.begin());
            Receive(d);
        }
    }
    // The clock runs on to end, with every delivery and tick in its turn.
    void Advance(std::int64_t ms) {
        const std::int64_t end = now + ms;
        for (;;) {
            std::int64_t next = end + 1;
            if (!inFlight.empty())
                next = std::min(next, inFlight.begin()->at);
            if (wake >= 0)
                next = std::min(next, wake);
            if (failing)
                next = std::min(next, failingUntil);
            if (next > end)
                break;
            now = std::max(now, next);
            if (failing && failingUntil <= now)
                failing = false;
            if (wake >= 0 && wake <= now) {
                wake = -1;
                t.Tick();
            }
            DeliverDue();
        }
        now = end;
    }

    void Select(std::uint16_t uid) {
        lastFunction.clear();
        lastSpeed.reset();
        lastDirection.reset();
        t.SetAddr(1, uid);
        t.Accept(DccMaxFunction, 0);
    }
    void EndAll(bool timedToo) {
        t.EndHolds(timedToo);
        for (int n = 0; n < FunctionCount; ++n) {
            if (timedToo && t.Held(n) && pumpDepth == 0)
                Fail("a hold is left after every hold was ended");
        }
    }

    static Act ActOf(int n) {
        return n == Momentary ? Act::Momentary : n == Timed ? Act::Timed : Act::Toggle;
    }
    // One action of the hand or of the world.
    void Do(std::uint8_t kind, std::uint8_t value) {
        if (t.Ended())
            return;
        if (Trace)
            std::fprintf(stderr, "%6lld act %d %d (on %08X held1 %d held2 %d owed %zu)\n",
                         static_cast<long long>(now), kind % 16, value, t.On(), t.Held(1),
                         t.Held(2), t.Owed());
        const int n = value % 8;
        const auto input = Input(value / 8 % 3);
        Unit& unit = units[t.Unit()];
        const std::uint16_t uid = t.AddrHi() * 256 + t.AddrLo();
        switch (kind % 16) {
        case 0:
            if (t.AddrValid())
                t.Press(n, input, ActOf(n), TimedSeconds);
            break;
        case 1:
            t.Release(n, input);
            break;
        case 2:
            // A click on a toggle's box.
            if (t.AddrValid() && ActOf(n) == Act::Toggle && t.FunctionOffered(n))
                t.Switch(n, !t.FunctionOn(n), Input::Click);
            break;
        case 3:
            if (t.AddrValid())
                t.Scrolled(std::min(SpeedMax, value * 4));
            break;
        case 4:
            if (t.AddrValid())
                t.MoveBar(t.Position() + (value & 1 ? 10 : -10));
            break;
        case 5:
            if (t.AddrValid())
                t.SendDirection(static_cast<std::uint8_t>(1 + value % 3));
            break;
        case 6:
            EndAll(false); // the window deactivated
            break;
        case 7:
            Select(Locos[value & 1]);
            break;
        case 8: // deselected, as the address field's entering does
            EndAll(true);
            t.Deselect();
            t.WithdrawOffers();
            break;
        case 9: { // another unit, or the same
            const QString& next = value & 1 ? UnitB : UnitA;
            t.UnitChanging(next);
            t.SetUnit(next);
            break;
        }
        case 10:
            failing = true;
            failingUntil = now + 100 + value * 20;
            break;
        case 11: { // another controller changes the locomotive, at the unit
            Loco& l = unit.locos[uid];
            const int f = value % 5 == 0 ? 0 : 2 + value % 5; // F0, F3..F6
            if (value & 0x80) {
                l.on ^= FunctionBit(f);
                Deliver(t.Unit(), FunctionReport(uid, f, HasFunction(l.on, f)));
            } else if (value & 0x40) {
                l.speed = (value & 0x3F) * 20;
                Deliver(t.Unit(), SpeedReport(uid, l.speed));
            } else {
                l.direction = l.direction == 1 ? 2 : 1;
                Deliver(t.Unit(), DirectionReport(uid, l.direction));
            }
            break;
        }
        case 12: // a stop of the locomotive, or of every one, made elsewhere
            unit.locos[uid].speed = 0;
            Deliver(t.Unit(), SystemReport(value & 1 ? SystemSub::EmergencyStop : SystemSub::Halt,
                                           value & 1 ? uid : 0));
            break;
        case 13:
            Advance(value * 20);
            break;
        case 14:
            if (pumpDepth == 0)
                nested.emplace_back(value & 0x0F, value >> 4);
            break;
        case 15:
            if (value > 200) {
                endFailed = failing;
                t.End();
            }
            break;
        }
    }

    void Check() {
        if (Trace)
            std::fprintf(stderr, "%6lld check (on %08X held1 %d held2 %d)\n",
                         static_cast<long long>(now), t.On(), t.Held(1), t.Held(2));
        nested.clear();
        if (!t.Ended()) {
            // The hand lets go of everything; the world quietens.
            for (int n = 0; n < FunctionCount; ++n)
                for (const Input in : {Input::Key, Input::Click, Input::Controller})
                    t.Release(n, in);
            failing = false;
            networkFair = true;
            Advance(70000);
            for (int n = 0; n < FunctionCount; ++n)
                if (t.Held(n))
                    Fail("a hold is left at the end: F" + std::to_string(n));
            if (t.AddrValid()) {
                for (const auto& [n, on] : lastFunction)
                    if (t.FunctionOn(n) != on)
                        Fail("function " + std::to_string(n) + " shows other than reported");
                // The bar too, but where the position the last speed report stored is not that
                // of the last speed (a halt stores none): a move to the stored position is
                // sent by no rule, so the bar may stand there.
                const bool barFollows = t.OldPosition() == SpeedMax - lastSpeed.value_or(0);
                if (lastSpeed && (t.SpeedShown() != *lastSpeed ||
                                  (barFollows &&
                                   t.Position() != std::clamp(SpeedMax - *lastSpeed, 0, SpeedMax))))
                    Fail("the speed shows " + std::to_string(t.SpeedShown()) + " at position " +
                         std::to_string(t.Position()) + ", reported " + std::to_string(*lastSpeed));
                if (lastDirection && t.DirectionShown() != *lastDirection)
                    Fail("the direction shows other than reported");
            }
            const std::size_t before = sends;
            Advance(120000);
            if (sends != before)
                Fail("frames still go out after everything went quiet");
        }
        if (!endFailed && !pendingOffs.empty())
            Fail("a hold's on was not followed by its off");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    Harness h;
    h.dice = 1u + data[0] * 65536u + data[1];
    h.lossRate = data[1] / 4;
    h.delayRate = data[2];
    h.doubleRate = data[3] / 4;
    h.t.SetUnit(UnitA);
    h.t.SetUnitKnown(true);
    h.Select(Locos[0]);
    h.Advance(100);
    for (std::size_t i = 4; i + 1 < size && i < 4 + 2 * 128; i += 2) {
        h.Do(data[i], data[i + 1]);
        h.Advance(data[i] >> 4);
    }
    h.Check();
    return 0;
}
