// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's state and handlers, in the order of the program's behaviour: opening the
// link and sending, the window and its common operations, the central unit's address and track
// power, selecting a locomotive, driving it, the unit's reports, the keyboard. What goes beyond
// that lives in files of its own and is reached from a handler in a line or two: the controls
// (MainFormControls.cpp), the tooltips and the guide (MainFormTips.cpp), the unit's list of
// locomotives (MainFormList.cpp), the momentary and timed functions (MainFormFunctions.cpp,
// FunctionHolds), the record of our commands (OwnCommands).
#include "UMainForm.h"

#include "Announcer.h"
#include "ErrorBox.h"
#include "FunctionsPanel.h"
#include "KeyPosition.h"
#include "LocomotivePicker.h"
#include "LocomotiveSession.h"
#include "PaintPacer.h"
#include "Shortcuts.h"
#include "TextReaders.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPainter>
#include <cstdio>

namespace velloran {

namespace {
// What the address field's key filter takes for a text that does not read as an integer, by
// item index of the protocol group (DecoderProtocols has the rest).
constexpr int AddressKeyFilterDefault[ProtocolCount] = {256, 16384, 16384};

// The key filter of the number fields: characters below 32 pass; any other non-digit is
// refused, and so is a digit that, appended to the text (whatever the caret or selection),
// reads above max (a text that does not read as an integer counts as otherwise).
void FilterDigit(int& key, const QString& text, int max, int otherwise) {
    if (key < 32)
        return;
    if (key < '0' || key > '9' || ReadIntegerDef(text + QChar(key), otherwise) > max)
        key = 0;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// The link: opening, sending, the report boundary

TMainForm::TMainForm(LinkConfig config, QWidget* parent) : QWidget(parent), m_config(config) {
    m_holds = new FunctionHolds(*this, this);
    CreateControls();
    // The list of the unit's locomotives: read only when the picker asks for it.
    m_session = new LocomotiveSession(this);
    QObject::connect(m_session, &LocomotiveSession::listChanged, this, [this] {
        Guard([this] {
            OfferListedFunctions();
            ShowLocomotiveTips();
        });
    });
    // Every send pumps events: the window paints once a frame, not once a send.
    new PaintPacer(this);
    // Screen readers hear the lamp and the speed (Qt 6.8 and newer; nothing before).
    if constexpr (Announcer::Available)
        m_announcer = new Announcer(this);
    // The program ends by any way (the window closed, the application quit): what the holds
    // keep on goes off first.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { EndForExit(); });

    // The listener first (its thread starts at once), then the sender.
    UDPServer = std::make_unique<::velloran::UDPServer>(
        m_config.listenAddress, m_config.listenPort,
        [this](const std::uint8_t* bytes, std::size_t size, const QString& sender) {
            HandleReport(bytes, size, sender);
        },
        this);
    UDPClient = std::make_unique<::velloran::UDPClient>();
}

TMainForm::~TMainForm() {
    EndForExit();
    // The listener stops first; a datagram not yet handled is dropped.
    if (UDPServer)
        UDPServer->stop();
}

void TMainForm::EndForExit() noexcept {
    if (std::exchange(m_ended, true) || !UDPClient)
        return;
    m_holds->EndAllForExit();
}

void TMainForm::SendFramePlain(const CanFrame& frame) {
    UDPClient->send(frame, CS2_IP, m_config.commandPort);
    ++m_framesSent;
    m_ownCommands.sent(frame);
}

void TMainForm::SendFrame(const CanFrame& frame) {
    SendFramePlain(frame);
    PumpEvents();
}

bool TMainForm::HandleReport(const std::uint8_t* bytes, std::size_t size,
                             const QString& sender) noexcept {
    const ReportScope scope;
    ++m_datagramsHandled;
    QString dropped;
    try {
        UDPServerUDPRead(bytes, size, sender);
        return true;
    } catch (const std::exception& e) {
        dropped = ErrorText(e);
    } catch (...) {
        dropped = QStringLiteral("Erreur inconnue");
    }
    // The error ends the report handler and nothing more: the next datagram goes on.
    std::fprintf(stderr, "velloran-loc: error dropped in the report of %zu bytes from %s: %s\n",
                 size, sender.toLocal8Bit().constData(),
                 dropped.simplified().toLocal8Bit().constData());
    return false;
}

// ---------------------------------------------------------------------------------------------
// The window and its common operations

void TMainForm::closeEvent(QCloseEvent* event) {
    if (Picker)
        Picker->hide();
    if (Panel)
        Panel->hide();
    // Held and timed functions go off before the program ends.
    EndForExit();
    UDPServer->stop();
    QWidget::closeEvent(event);
}

void TMainForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The window no longer gets the releases: what a press holds ends now.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        Guard([this] { m_holds->EndAll(false); });
}

std::array<QWidget*, 5> TMainForm::DrivingControls() const {
    return {tbSpeed, edSpeed, buReverse, buDirectionReverse, buForward};
}

void TMainForm::OfferFunction(int function, bool offered) {
    const std::uint32_t bit = 1u << function;
    m_offered = offered ? m_offered | bit : m_offered & ~bit;
    cbFxx[static_cast<std::size_t>(function)]->setEnabled(offered);
}

void TMainForm::DisableDriving() {
    for (QWidget* w : DrivingControls())
        w->setEnabled(false);
    for (int n = 0; n < FunctionCount; ++n)
        OfferFunction(n, false);
    RefreshFunctionsPanel();
}

void TMainForm::EnableCommandControls(bool value) {
    for (QWidget* w : std::initializer_list<QWidget*>{rgProtocol, edAddr, buGO, buStop})
        w->setEnabled(value);
    if (!value)
        DisableDriving();
}

void TMainForm::FocusPowerButton() {
    if (m_lampState == LampState::Stop || m_lampState == LampState::Overload)
        FocusControl(buGO);
    else
        FocusControl(buStop);
}

// ---------------------------------------------------------------------------------------------
// The central unit's address, track power and status

void TMainForm::UDPServerUDPRead(const std::uint8_t* bytes, std::size_t size,
                                 const QString& sender) {
    const std::optional<CanFrame> frame = CanFrame::fromDatagram(bytes, size);
    if (!frame)
        return;

    if (!CS2_IP_Got && cbCS2IP->isChecked()) {
        // Discovery: the first frame's sender is the central unit.
        UnitChanging(sender);
        CS2_IP = sender;
        m_session->SetHost(CS2_IP); // a list of another unit goes
        EdCS2IP->setText(sender);
        EnableCommandControls(true);
        CS2_IP_Got = true;
        FocusControl(rgProtocol->Item(0));
    } else if (CS2_IP.isEmpty() || sender != CS2_IP) {
        // Only the central unit's own reports are applied.
        return;
    }

    switch (frame->command()) {
    case Report::System:
        SystemResponse(*frame);
        break;
    case Report::Speed:
        SpeedResponse(*frame);
        break;
    case Report::Direction:
        DirectionResponse(*frame);
        break;
    case Report::Function:
        FunctionResponse(*frame);
        break;
    default:
        break;
    }
}

void TMainForm::ShowState(LampState state) {
    const LampLook& look = LookOf(state);
    m_lampState = state;
    lbStatus->setText(QString::fromLatin1(look.label));
    lbStatus->adjustSize();
    if (m_announcer)
        m_announcer->announce(lbStatus,
                              QStringLiteral("État de la voie : %1").arg(lbStatus->text()),
                              state != LampState::Go);
    imStatus->Draw([&look](QPainter& painter) {
        painter.setPen(QColor(look.outline.r, look.outline.g, look.outline.b));
        painter.setBrush(QColor(look.fill.r, look.fill.g, look.fill.b));
        // The circle inscribed in (1, 1)-(15, 15), right and bottom edges excluded.
        painter.drawEllipse(QRect(1, 1, 13, 13));
    });
    if (OnStateShown)
        OnStateShown(state);
}

void TMainForm::HaltLocomotive() {
    tbSpeed->SetPosition(SpeedMax);
    edSpeed->setText(QStringLiteral("0"));
}

void TMainForm::SystemResponse(const CanFrame& frame) {
    switch (frame[9]) {
    case SystemSub::Stop:
        ShowState(LampState::Stop);
        break;
    case SystemSub::Go:
        ShowState(LampState::Go);
        break;
    case SystemSub::Halt:
        if (frame.uidLow() == 0)
            HaltLocomotive();
        break;
    case SystemSub::EmergencyStop:
        if (frame.uidLow() == Addr)
            HaltLocomotive();
        break;
    case SystemSub::Overload:
        ShowState(LampState::Overload);
        break;
    default:
        break;
    }
}

void TMainForm::UnitChanging(const QString& next) {
    // Held and timed functions go off while the unit that got their on is still known.
    if (next != CS2_IP)
        m_holds->EndAll(true);
}

void TMainForm::cbCS2IPClick() {
    if (cbCS2IP->isChecked()) {
        UnitChanging(QString());
        EdCS2IP->setEnabled(false);
        EdCS2IP->setText(QStringLiteral("0.0.0.0"));
        CS2_IP.clear();
        CS2_IP_Got = false;
        AddrValid = false;
        EnableCommandControls(false);
        m_session->SetHost(CS2_IP);
        ShowLocomotiveTips();
    } else {
        EdCS2IP->setEnabled(true);
    }
}

void TMainForm::EdCS2IPExit() {
    if (const std::optional<QString> canonical = CanonicalIPv4(EdCS2IP->text())) {
        UnitChanging(*canonical);
        CS2_IP = *canonical;
        m_session->SetHost(CS2_IP); // another unit's list goes, the same unit's stays
        EdCS2IP->setText(*canonical);
        if (!CS2_IP_Got) {
            CS2_IP_Got = true;
            EnableCommandControls(true);
        }
        FocusControl(rgProtocol->Item(0));
    } else {
        EnableCommandControls(false);
        CS2_IP_Got = false;
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Erreur"),
                        QStringLiteral("L'adresse IP n'est pas valide!"), QMessageBox::Ok, this);
        box.exec();
    }
}

void TMainForm::buGOClick() {
    SendFramePlain(FrameGo);
    FocusControl(buStop);
}

void TMainForm::buStopClick() {
    SendFramePlain(FrameStop);
    FocusControl(buGO);
}

// ---------------------------------------------------------------------------------------------
// Selecting a locomotive

void TMainForm::edAddrKeyPress(int& key) {
    if (key == 13) {
        edAddrExit();
        return;
    }
    const int index = rgProtocol->ItemIndex();
    FilterDigit(key, edAddr->text(), DecoderProtocols[index].maxAddress,
                AddressKeyFilterDefault[index]);
}

void TMainForm::edAddrEnter() {
    ResetAddress();
}

void TMainForm::rgProtocolClick() {
    ResetAddress();
}

void TMainForm::edAddrExit() {
    const int index = rgProtocol->ItemIndex();
    const qint32 value = ReadIntegerDef(edAddr->text(), 0);
    if (AddressValid(index, value)) {
        Addr = UidOf(index, value);
        m_protocol = index;
        AcceptAddress(DecoderProtocols[index].maxFunction);
    } else {
        ResetAddress();
    }
}

void TMainForm::ResetAddress() {
    // Held and timed functions of the locomotive left go off first.
    m_holds->EndAll(true);
    edAddr->clear();
    FocusControl(edAddr);
    Addr = 0;
    AddrValid = false;
    DisableDriving();
    ShowLocomotiveTips();
}

void TMainForm::AcceptAddress(int maxFunction) {
    AddrValid = true;
    // The unit's list may name functions above the protocol's range: offered too, so not
    // cleared, and queried once the protocol's own are.
    const FunctionMask listedBeyond = ListedBeyond(ListedLocomotive(), maxFunction);
    for (QWidget* w : DrivingControls())
        w->setEnabled(true);
    AddrHi = static_cast<std::uint8_t>(Addr / 256);
    AddrLo = static_cast<std::uint8_t>(Addr % 256);
    // Held and timed functions of another locomotive go off; this selection starts from what
    // the unit answers to its queries, whatever was sent to this locomotive before.
    m_holds->EndOthers();
    m_ownCommands.forget(Addr);
    SendFrame(BuildSpeedQuery(AddrHi, AddrLo));
    SendFrame(BuildDirectionQuery(AddrHi, AddrLo));
    for (int n = 0; n <= maxFunction; ++n) {
        OfferFunction(n, true);
        SendFrame(BuildFunctionQuery(AddrHi, AddrLo, static_cast<std::uint8_t>(n)));
    }
    for (int n = maxFunction + 1; n < FunctionCount; ++n) {
        if (listedBeyond & FunctionBit(n))
            continue;
        cbFxx[static_cast<std::size_t>(n)]->SetChecked(false);
        OfferFunction(n, false);
    }
    QueryListedFunctions(listedBeyond);
    ShowLocomotiveTips();
    FocusPowerButton();
}

// ---------------------------------------------------------------------------------------------
// Driving

void TMainForm::SendSpeed(int speed) {
    SendFrame(BuildSpeedSet(AddrHi, AddrLo, speed));
}

void TMainForm::tbSpeedChange() {
    const int position = tbSpeed->Position();
    if (position != tbSpeedOldPosition)
        SendSpeed(SpeedMax - position);
}

void TMainForm::edSpeedKeyPress(int& key) {
    if (key == 13) {
        edSpeedExit();
        return;
    }
    FilterDigit(key, edSpeed->text(), SpeedMax, SpeedMax + 1);
}

void TMainForm::edSpeedExit() {
    const qint32 value = ReadIntegerDef(edSpeed->text(), SpeedMax + 1);
    if (value >= 0 && value <= SpeedMax)
        SendSpeed(value);
    FocusPowerButton();
}

void TMainForm::buReverseClick() {
    tbSpeed->SetPosition(SpeedMax);
    SendFrame(BuildDirectionSet(AddrHi, AddrLo, Direction::Backward));
}

void TMainForm::buDirectionReverseClick() {
    tbSpeed->SetPosition(SpeedMax);
    SendFrame(BuildDirectionSet(AddrHi, AddrLo, Direction::Reverse));
}

void TMainForm::buForwardClick() {
    tbSpeed->SetPosition(SpeedMax);
    SendFrame(BuildDirectionSet(AddrHi, AddrLo, Direction::Forward));
}

void TMainForm::cbFxxClick(TCheckBox* sender) {
    if (!sender)
        return;
    SendFrame(BuildFunctionSet(AddrHi, AddrLo, static_cast<std::uint8_t>(sender->Tag),
                               FunctionOn(sender->Tag)));
}

// ---------------------------------------------------------------------------------------------
// The unit's reports of the locomotive

void TMainForm::SpeedResponse(const CanFrame& frame) {
    if (frame.uidLow() != Addr)
        return;
    // An answer that a newer command of ours has overtaken: the bar does not jump back.
    if (ReportIsHistory(frame))
        return;
    if (frame.dlc() == 4) {
        edSpeed->setText(QStringLiteral("0"));
        tbSpeedOldPosition = SpeedMax;
        tbSpeed->SetPosition(SpeedMax);
    } else if (frame.dlc() == 6) {
        const int speed = frame[9] * 256 + frame[10];
        edSpeed->setText(QString::number(speed));
        if (m_announcer)
            m_announcer->announce(edSpeed, QStringLiteral("Vitesse : %1").arg(speed));
        tbSpeedOldPosition = SpeedMax - speed;
        tbSpeed->SetPosition(SpeedMax - speed);
    }
}

void TMainForm::DirectionResponse(const CanFrame& frame) {
    if (frame.uidLow() != Addr || frame.dlc() != 5)
        return;
    if (frame[9] > Direction::Backward || ReportIsHistory(frame))
        return;
    ShowDirection(frame[9]);
}

void TMainForm::ShowDirection(std::uint8_t direction) {
    // The doubled arrow marks the direction the locomotive is set in.
    m_direction = direction;
    buReverse->setText(direction == Direction::Backward ? QStringLiteral("<<")
                                                        : QStringLiteral("<"));
    buForward->setText(direction == Direction::Forward ? QStringLiteral(">>")
                                                       : QStringLiteral(">"));
}

void TMainForm::FunctionResponse(const CanFrame& frame) {
    if (frame.uidLow() != Addr || frame.dlc() != 6)
        return;
    // A function number above 31 names no box.
    if (frame[9] >= FunctionCount)
        return;
    // An answer that a newer command of ours has overtaken changes no box, so it sends nothing:
    // late answers do not start an exchange that never ends.
    if (ReportIsHistory(frame))
        return;
    cbFxx[frame[9]]->SetChecked(frame[10] == 1);
}

bool TMainForm::ReportIsHistory(const CanFrame& frame) {
    const OwnCommands::Verdict verdict = m_ownCommands.answer(frame);
    if (verdict == OwnCommands::Verdict::Ask) {
        // A late answer of ours or a change made elsewhere to the same value: the unit's answer
        // to the query decides.
        const std::uint8_t hi = frame[7];
        const std::uint8_t lo = frame[8];
        switch (frame.command()) {
        case Report::Speed:
            SendFrame(BuildSpeedQuery(hi, lo));
            break;
        case Report::Direction:
            SendFrame(BuildDirectionQuery(hi, lo));
            break;
        default:
            SendFrame(BuildFunctionQuery(hi, lo, frame[9]));
            break;
        }
    }
    return OwnCommands::IsHistory(verdict);
}

// ---------------------------------------------------------------------------------------------
// Keyboard shortcuts

void TMainForm::StepSpeed(bool faster) {
    ChangeSpeedBy(faster ? -KeypadSpeedStep : KeypadSpeedStep);
}

void TMainForm::ChangeSpeedBy(int positions) {
    // The track bar clamps to its range: 0 when 10 or less from the top, 1000 likewise.
    tbSpeed->SetPosition(tbSpeed->Position() + positions);
}

void TMainForm::FormKeyDown(const QKeyEvent& key) {
    // The keypad, F2 and F5 to F7 by their virtual-key code, the function keys by their
    // position.
    const Shortcut shortcut = ShortcutOf(KeyVirtualCode(key), KeyScanCode(key));
    // A key held down acts once per press; only keypad plus and minus go on stepping at the
    // keyboard's repeat, and stop with it.
    if (key.isAutoRepeat() && shortcut.action != ShortcutAction::Faster &&
        shortcut.action != ShortcutAction::Slower)
        return;
    // The guide, at any time, whatever has the focus.
    if (shortcut.action == ShortcutAction::Guide) {
        OpenGuide();
        return;
    }
    // The functions panel, whatever has the focus.
    if (shortcut.action == ShortcutAction::FunctionsPanel) {
        ToggleFunctionsPanel();
        return;
    }
    // The locomotive picker, whatever has the focus.
    if (shortcut.action == ShortcutAction::Picker) {
        if (CS2_IP_Got)
            OpenLocomotivePicker();
        return;
    }
    // The emergency stop of the last accepted locomotive, whatever has the focus.
    if (shortcut.action == ShortcutAction::EmergencyStop) {
        EmergencyStopLocomotive();
        return;
    }
    QWidget* focus = QApplication::focusWidget();
    if (!CS2_IP_Got || focus == EdCS2IP || focus == edSpeed)
        return;
    if (shortcut.needsLocomotive() && !AddrValid)
        return;

    switch (shortcut.action) {
    case ShortcutAction::AddressDigit:
        if (focus == edAddr)
            return;
        FocusControl(edAddr);
        edAddr->setText(QString::number(shortcut.value));
        edAddr->setCursorPosition(1);
        return;
    case ShortcutAction::Protocol:
        rgProtocol->SetItemIndex(shortcut.value);
        return;
    case ShortcutAction::DirectionChange:
        buDirectionReverseClick();
        return;
    case ShortcutAction::Forward:
        buForwardClick();
        return;
    case ShortcutAction::Reverse:
        buReverseClick();
        return;
    case ShortcutAction::Faster:
        StepSpeed(true);
        return;
    case ShortcutAction::Slower:
        StepSpeed(false);
        return;
    case ShortcutAction::Function:
        // A toggle: two identical frames on purpose, the box's change rule sends one, the call
        // the other; a momentary or timed function as the unit's list says.
        PressFunction(shortcut.value, FunctionInput::Key);
        return;
    default:
        return;
    }
}

void TMainForm::FormKeyUp(const QKeyEvent& key) {
    const Shortcut shortcut = ShortcutOf(KeyVirtualCode(key), KeyScanCode(key));
    if (shortcut.action == ShortcutAction::Function)
        ReleaseFunction(shortcut.value, FunctionInput::Key);
}

} // namespace velloran
