// SPDX-License-Identifier: GPL-3.0-or-later
// The whole window under arbitrary datagrams: a live, shown TMainForm that has found its central
// unit at 127.0.0.1 and has DCC locomotive 3 selected gets every input as a series of datagrams,
// each handed to its report boundary exactly as the listener hands it over (HandleReport, then
// the events are pumped). The window's commands go to a socket of this target, the
// only destination the window knows.
//
// Input: repeated [kind byte][sender byte][bytes]. The sender byte's low bit picks the unit
// (127.0.0.1, even) or another host (127.0.0.2, odd). The kind byte:
//   0x00..0x3F  a frame: the next 13 bytes as they are;
//   0x40..0x7F  a report shaped as the unit makes them, from the next 3 bytes (see Shaped), so
//               the fuzzer reaches every rule of the report handler quickly;
//   0x80..0xFF  a datagram of (kind & 0x7F) % 101 bytes: 0..100, 13 included.
// A datagram cut short by the end of the input is sent as it is.
//
// After each datagram:
//  - every frame the window sent arrived at the unit's port, from the window's sender, 13 bytes,
//    built from one of the templates and about locomotive C0 03; the window's own count of
//    frames sent agrees (nothing went anywhere else);
//  - the window shows what a model of the report rules predicts (status label and lamp, speed
//    field, track bar and the position it stores, direction captions, function boxes) and sent
//    exactly the frames the model predicts: datagrams that are not 13 bytes long, or that come
//    from another host, change nothing and send nothing;
//  - the unit's address stays 127.0.0.1, the locomotive stays selected and the controls it
//    switched on stay on (F0..F28 on, F29..F31 off for DCC), the track bar stays in 0..1000;
//  - no message box opened (errors of the report handler are dropped).
// The unit here never answers the window's commands, so they all still wait for their answer: a
// speed, direction or function report that answers a command of the window that a newer one has
// overtaken changes nothing (the window's own record of its commands says which; the model keeps
// one of its own, fed with the frames it predicts).
// The window's display state is put back to the same start before every input, so an input
// always does the same.
#include "CanFrame.h"
#include "OwnCommands.h"
#include "ToolkitRules.h"
#include "UMainForm.h"
#include "UdpSocket.h"

#include <QApplication>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QTimer>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace velloran;

constexpr std::uint32_t Loopback = 0x7F000001; // 127.0.0.1
constexpr std::uint8_t LocoHi = 0xC0;          // DCC 3
constexpr std::uint8_t LocoLo = 0x03;
constexpr std::uint16_t Loco = 0xC003;
constexpr int DccMaxFunction = 28;
constexpr std::size_t MaxDatagrams = 64;
constexpr std::size_t MaxLength = 100;

const QString& UnitAddress() {
    static const QString text = QStringLiteral("127.0.0.1");
    return text;
}
const QString& OtherHost() {
    static const QString text = QStringLiteral("127.0.0.2");
    return text;
}

// Fill colours of the status lamp at its centre.
constexpr QRgb LampRed = 0xFFFF0000;
constexpr QRgb LampGreen = 0xFFC0DCC0;

struct Target {
    UdpSocket* unit = nullptr; // the unit's command port
    TMainForm* form = nullptr;
};
Target target;

// What the window shows, and the frames it is expected to send for one datagram.
struct Model {
    QString label;
    QRgb lamp = 0; // 0: not drawn yet
    QString speedText;
    int position = SpeedMax;
    int oldPosition = 0;
    QString reverse;
    QString forward;
    std::array<bool, 32> functions{};
    std::vector<CanFrame> sends;
};

// The model's record of the window's commands (its time stands still: an input is handled well
// within the shortest time a command waits for its answer).
OwnCommands modelCommands([] { return std::int64_t{0}; });

void Send(Model& m, const CanFrame& frame) {
    m.sends.push_back(frame);
    modelCommands.sent(frame);
}

// A report that changes nothing: the answer to an overtaken command, or one to ask the unit
// about again (the slot's query goes out).
bool History(Model& m, const CanFrame& f) {
    const OwnCommands::Verdict verdict = modelCommands.answer(f);
    if (verdict == OwnCommands::Verdict::Ask) {
        if (f.command() == Report::Speed)
            Send(m, BuildSpeedQuery(f[7], f[8]));
        else if (f.command() == Report::Direction)
            Send(m, BuildDirectionQuery(f[7], f[8]));
        else
            Send(m, BuildFunctionQuery(f[7], f[8], f[9]));
    }
    return OwnCommands::IsHistory(verdict);
}

// The datagram being handled, for the report of a broken property.
std::string current;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "property broken: %s\ndatagram: %s\n", what.c_str(), current.c_str());
    std::abort();
}

std::string Hex(const std::uint8_t* data, std::size_t size) {
    std::string out;
    char buf[4];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", data[i]);
        out += buf;
    }
    return out;
}

std::string Str(const QString& text) {
    return '"' + text.toStdString() + '"';
}

QRgb LampOf(const TMainForm& form) {
    const QImage& canvas = form.imStatus->Canvas();
    return canvas.isNull() ? 0 : canvas.pixel(8, 8);
}

Model Observe(const TMainForm& form) {
    Model m;
    m.label = form.lbStatus->text();
    m.lamp = LampOf(form);
    m.speedText = form.edSpeed->text();
    m.position = form.tbSpeed->Position();
    m.oldPosition = form.tbSpeedOldPosition();
    m.reverse = form.buReverse->text();
    m.forward = form.buForward->text();
    for (std::size_t n = 0; n < m.functions.size(); ++n)
        m.functions[n] = form.cbFxx[n]->isChecked();
    return m;
}

// The same start before every input: no speed report yet, thumb at the bottom, single arrows,
// every function off, no track power shown (the lamp keeps its last drawing; nothing reads it).
void Reset(TMainForm& form) {
    // No command of the window waits for an answer any more, as after a long pause.
    form.Model().ShowStart();
    form.lbStatus->setText(QString());
    modelCommands.clear();
}

// The track bar's change rule: a new position runs the change handler, which sends the speed
// unless the position is the one the last speed report stored.
void MoveBar(Model& m, int position) {
    position = std::clamp(position, 0, SpeedMax);
    if (position == m.position)
        return;
    m.position = position;
    if (position != m.oldPosition)
        Send(m, BuildSpeedSet(LocoHi, LocoLo, SpeedMax - position));
}

void Halt(Model& m) {
    MoveBar(m, SpeedMax);
    m.speedText = QStringLiteral("0");
}

// The report rules, for a datagram of the unit.
void Apply(Model& m, const CanFrame& f) {
    const bool ours = f.uidLow() == Loco;
    switch (f.command()) {
    case Report::System:
        switch (f[9]) {
        case SystemSub::Stop:
            m.label = QStringLiteral("Stop");
            m.lamp = LampRed;
            break;
        case SystemSub::Go:
            m.label = QStringLiteral("Go");
            m.lamp = LampGreen;
            break;
        case SystemSub::Halt:
            if (f.uidLow() == 0)
                Halt(m);
            break;
        case SystemSub::EmergencyStop:
            if (ours)
                Halt(m);
            break;
        case SystemSub::Overload:
            m.label = QStringLiteral("Surcharge");
            m.lamp = LampRed;
            break;
        default:
            break;
        }
        break;
    case Report::Speed:
        if (!ours || History(m, f))
            break;
        if (f.dlc() == 4) {
            m.speedText = QStringLiteral("0");
            m.oldPosition = SpeedMax;
            MoveBar(m, SpeedMax);
        } else if (f.dlc() == 6) {
            const int speed = f[9] * 256 + f[10];
            m.speedText = QString::number(speed);
            m.oldPosition = SpeedMax - speed;
            MoveBar(m, SpeedMax - speed);
        }
        break;
    case Report::Direction:
        if (!ours || f.dlc() != 5 || f[9] > 2 || History(m, f))
            break;
        if (f[9] == 0) {
            m.reverse = QStringLiteral("<");
            m.forward = QStringLiteral(">");
        } else if (f[9] == 1) {
            m.reverse = QStringLiteral("<");
            m.forward = QStringLiteral(">>");
        } else if (f[9] == 2) {
            m.reverse = QStringLiteral("<<");
            m.forward = QStringLiteral(">");
        }
        break;
    case Report::Function:
        if (!ours || f.dlc() != 6 || f[9] >= m.functions.size() || History(m, f))
            break;
        if (m.functions[f[9]] != (f[10] == 1)) {
            m.functions[f[9]] = f[10] == 1;
            Send(m, BuildFunctionSet(LocoHi, LocoLo, f[9], f[10] == 1));
        }
        break;
    default:
        break;
    }
}

void Compare(const Model& want, const Model& got) {
    auto text = [](const char* name, const QString& w, const QString& g) {
        if (w != g)
            Fail(std::string(name) + " is " + Str(g) + ", expected " + Str(w));
    };
    text("status label", want.label, got.label);
    text("speed field", want.speedText, got.speedText);
    text("reverse caption", want.reverse, got.reverse);
    text("forward caption", want.forward, got.forward);
    if (want.lamp != got.lamp)
        Fail("status lamp has the wrong colour");
    if (want.position != got.position)
        Fail("track bar at " + std::to_string(got.position) + ", expected " +
             std::to_string(want.position));
    if (want.oldPosition != got.oldPosition)
        Fail("stored track bar position " + std::to_string(got.oldPosition) + ", expected " +
             std::to_string(want.oldPosition));
    for (std::size_t n = 0; n < want.functions.size(); ++n)
        if (want.functions[n] != got.functions[n])
            Fail("box F" + std::to_string(n) + (got.functions[n] ? " checked" : " unchecked"));
}

// The frames the window sent since the last call, exactly as many as its own count says.
std::vector<CanFrame> Drain(TMainForm& form, std::size_t sentBefore) {
    const std::size_t count = form.framesSent() - sentBefore;
    std::vector<CanFrame> frames;
    if (count == 0)
        return frames; // anything that arrives anyway is found by the next drain
    std::vector<Datagram> got;
    target.unit->receiveWaiting(got, count + 1, ReceiveBufferSize);
    while (got.size() < count && target.unit->waitReadable(1000))
        target.unit->receiveWaiting(got, count + 1 - got.size(), ReceiveBufferSize);
    if (got.size() != count)
        Fail("the window counted " + std::to_string(count) + " frames sent, the unit received " +
             std::to_string(got.size()));
    for (const Datagram& d : got) {
        const std::string hex = Hex(d.bytes.data(), d.bytes.size());
        if (d.senderAddress != Loopback || d.senderPort != form.senderPort())
            Fail("a frame came from another socket than the window's sender: " + hex);
        const std::optional<CanFrame> frame =
            CanFrame::fromDatagram(d.bytes.data(), d.bytes.size());
        if (!frame)
            Fail("sent a datagram of " + std::to_string(d.bytes.size()) + " bytes: " + hex);
        if (!TemplateOf(*frame))
            Fail("sent a frame of no template: " + hex);
        if ((*frame)[7] != LocoHi || (*frame)[8] != LocoLo)
            Fail("sent a frame about another locomotive: " + hex);
        frames.push_back(*frame);
    }
    return frames;
}

void CheckSelection(const TMainForm& form) {
    if (!form.CS2_IP_Got() || form.CS2_IP() != UnitAddress() ||
        form.EdCS2IP->text() != UnitAddress())
        Fail("the unit's address changed: " + Str(form.CS2_IP()) + ", field " +
             Str(form.EdCS2IP->text()));
    for (const QWidget* w :
         {static_cast<const QWidget*>(form.rgProtocol), static_cast<const QWidget*>(form.edAddr),
          static_cast<const QWidget*>(form.buGO), static_cast<const QWidget*>(form.buStop)})
        if (!w->isEnabled())
            Fail(w->objectName().toStdString() + " went off");
    if (!form.AddrValid() || form.Addr() != Loco || form.AddrHi() != LocoHi ||
        form.AddrLo() != LocoLo)
        Fail("the locomotive is no longer selected");
    // A selected locomotive: its driving controls and its protocol's boxes are on.
    for (const QWidget* w :
         {static_cast<const QWidget*>(form.tbSpeed), static_cast<const QWidget*>(form.edSpeed),
          static_cast<const QWidget*>(form.buReverse),
          static_cast<const QWidget*>(form.buDirectionReverse),
          static_cast<const QWidget*>(form.buForward)})
        if (!w->isEnabled())
            Fail(w->objectName().toStdString() + " off while AddrValid");
    for (int n = 0; n < 32; ++n)
        if (form.cbFxx[static_cast<std::size_t>(n)]->isEnabled() != (n <= DccMaxFunction))
            Fail("box F" + std::to_string(n) + " enabled state does not match DCC");
    const int position = form.tbSpeed->Position();
    if (position < 0 || position > SpeedMax)
        Fail("track bar out of range");
    if (QApplication::activeModalWidget())
        Fail("a modal box is open");
}

// Hands one datagram to the window as the listener does and checks what followed.
void Deliver(TMainForm& form, Model& model, const std::uint8_t* data, std::size_t size,
             const QString& sender) {
    current = (sender == UnitAddress() ? "from unit, " : "from other host, ") +
              std::to_string(size) + " bytes: " + Hex(data, size);
    model.sends.clear();
    if (sender == UnitAddress()) {
        if (const std::optional<CanFrame> frame = CanFrame::fromDatagram(data, size))
            Apply(model, *frame);
    }
    const std::size_t sentBefore = form.framesSent();
    // The listener's boundary drops an error; here every send reaches its socket, so nothing may
    // fail (the line above names what was dropped).
    if (!form.HandleReport(data, size, sender))
        Fail("the report handler raised an error");
    PumpEvents();

    const std::vector<CanFrame> sent = Drain(form, sentBefore);
    if (sent != model.sends) {
        std::string list;
        for (const CanFrame& f : sent)
            list += "\n  sent     " + f.hex();
        for (const CanFrame& f : model.sends)
            list += "\n  expected " + f.hex();
        Fail("the frames sent differ from the expected ones:" + list);
    }
    Compare(model, Observe(form));
    CheckSelection(form);
}

void Discover(TMainForm& form) {
    // The unit's first frame (a ping) unlocks the window; then DCC 3 is typed and the field left.
    const CanFrame ping{{0x00, 0x30, 0x03, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}};
    if (!form.HandleReport(ping.data(), ping.size(), UnitAddress()))
        Fail("the report handler raised an error on the first frame");
    PumpEvents();
    if (!form.CS2_IP_Got() || form.CS2_IP() != UnitAddress())
        Fail("discovery failed");
    form.rgProtocol->SetItemIndex(1);
    Guard([&form] { FocusControl(form.edAddr); });
    form.edAddr->setText(QStringLiteral("3"));
    Guard([&form] { FocusControl(form.rgProtocol->Item(1)); }); // leaving the field accepts
    PumpEvents();
    if (!form.AddrValid() || form.Addr() != Loco)
        Fail("DCC 3 was not selected");
    Drain(form, 0);
}

// A report as the unit sends it: 00 cmd 03 00 dlc, UID 00 00 hi lo, b9 b10 00 00. Bits of the
// kind byte: 0-1 the report (system, speed, direction, function), 2-3 the UID (C0 03 the
// selected locomotive, 00 00 every locomotive, C0 04 another one, 40 03 the same low byte of
// another protocol), 4-5 the DLC (the report's usual one, or 4, 6, or the first extra byte).
// The three extra bytes: the DLC for the last choice, then b9 and b10. b9 is taken modulo a
// small number so that the values around each rule's edges come often: system 12 (0x0A is
// overload), speed 5 (speeds up to 1279), direction 5, function 34 (32 boxes); raw frames
// cover the rest.
CanFrame Shaped(std::uint8_t kind, const std::uint8_t* extra, std::size_t count) {
    static constexpr std::uint8_t commands[] = {Report::System, Report::Speed, Report::Direction,
                                                Report::Function};
    static constexpr std::uint8_t usualDlc[] = {5, 6, 5, 6};
    static constexpr std::uint16_t uids[] = {Loco, 0x0000, 0xC004, 0x4003};
    const std::uint8_t a = count > 0 ? extra[0] : 0;
    const std::uint8_t b = count > 1 ? extra[1] : 0;
    const std::uint8_t c = count > 2 ? extra[2] : 0;
    const unsigned report = kind & 3u;
    const std::uint16_t uid = uids[(kind >> 2) & 3u];
    const std::uint8_t dlcs[] = {usualDlc[report], 4, 6, a};
    CanFrame f{{0x00, commands[report], 0x03, 0x00, dlcs[(kind >> 4) & 3u], 0, 0,
                static_cast<std::uint8_t>(uid >> 8), static_cast<std::uint8_t>(uid & 0xFF), b, c, 0,
                0}};
    static constexpr std::uint8_t moduli[] = {12, 5, 5, 34};
    f[9] = static_cast<std::uint8_t>(b % moduli[report]);
    return f;
}

} // namespace

// Fontconfig keeps its configuration until the process ends (Qt never calls FcFini): not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int qtArgc = 1;
    static char* qtArgv[] = {(*argc > 0 ? (*argv)[0] : const_cast<char*>("fuzz_window")), nullptr};
    new QApplication(qtArgc, qtArgv);

    target.unit = new UdpSocket;
    target.unit->bind(Loopback, 0);
    target.form = new TMainForm(LinkConfig{Loopback, 0, target.unit->localPort()});
    target.form->show();
    PumpEvents();

    // A box opened from a report would wait for a click forever: fail at once instead.
    auto* watch = new QTimer(qApp);
    QObject::connect(watch, &QTimer::timeout, [] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            const auto* message = qobject_cast<QMessageBox*>(box);
            Fail("a modal box opened: " + Str(message ? message->text() : box->windowTitle()));
        }
    });
    watch->start(100);

    Discover(*target.form);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TMainForm& form = *target.form;
    Reset(form);
    Model model = Observe(form);

    std::size_t i = 0;
    for (std::size_t n = 0; n < MaxDatagrams && i + 2 <= size; ++n) {
        const std::uint8_t kind = data[i++];
        const std::uint8_t senderByte = data[i++];
        // A copy of its own, so that AddressSanitizer sees a read past the datagram's end.
        std::vector<std::uint8_t> datagram;
        if (kind >= 0x40 && kind < 0x80) {
            const std::size_t length = std::min<std::size_t>(3, size - i);
            const CanFrame frame = Shaped(kind, data + i, length);
            datagram.assign(frame.data(), frame.data() + frame.size());
            i += length;
        } else {
            const std::size_t length =
                std::min(kind < 0x40 ? FrameSize : (kind & 0x7Fu) % (MaxLength + 1), size - i);
            datagram.assign(data + i, data + i + length);
            i += length;
        }
        Deliver(form, model, datagram.data(), datagram.size(),
                (senderByte & 1) ? OtherHost() : UnitAddress());
    }
    // Nothing may arrive later either.
    std::vector<Datagram> late;
    if (target.unit->receiveWaiting(late, 1, ReceiveBufferSize) != 0)
        Fail("a frame arrived that the window did not count");
    // Back to the start, so that the input holds no memory after it (libFuzzer counts it).
    Reset(form);
    return 0;
}
