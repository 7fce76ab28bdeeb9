// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's handlers, in the order of the program's behaviour: opening the link and
// sending, the window and its common operations, the central unit's address and track power,
// selecting a locomotive, driving it, the unit's reports, the keyboard. Each hands its input or
// report to the throttle (Throttle), which decides the frames, and shows what it says changed
// (the views, at the end of this file). What goes beyond that lives in files of its own and is
// reached from a handler in a line or two: the controls (MainFormControls.cpp), the tooltips
// and the guide (MainFormTips.cpp), the unit's list of locomotives (MainFormList.cpp), the
// momentary and timed functions (MainFormFunctions.cpp).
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
#include <algorithm>
#include <chrono>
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
    m_throttle.SetView(this);
    // What falls due in the throttle (a timed function's end, an owed off) is done here.
    m_tick.setSingleShot(true);
    m_tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_tick, &QTimer::timeout, this,
                     [this] { Guard([this] { Check(m_throttle.Tick()); }); });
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
    if (UDPClient)
        m_throttle.End();
}

// The one way out: every frame the throttle sends comes here.
bool TMainForm::Write(const CanFrame& frame, const QString& unit) {
    try {
        UDPClient->send(frame, unit, m_config.commandPort);
    } catch (...) {
        m_sendError = std::current_exception();
        return false;
    }
    ++m_framesSent;
    return true;
}

void TMainForm::Pump() {
    PumpEvents();
}

std::int64_t TMainForm::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TMainForm::WakeAt(std::int64_t dueMs) {
    if (m_tick.isActive() && m_tickDue <= dueMs)
        return;
    m_tickDue = dueMs;
    m_tick.start(static_cast<int>(std::clamp<std::int64_t>(dueMs - NowMs(), 0, 1 << 30)));
}

std::exception_ptr TMainForm::Failure(bool sent) {
    // The error of a failure another entry point left unraised (a quiet retry) is not this one's.
    const std::exception_ptr error = std::exchange(m_sendError, nullptr);
    return sent ? nullptr : error;
}

void TMainForm::Check(bool sent) {
    if (const std::exception_ptr error = Failure(sent))
        std::rethrow_exception(error);
}

void TMainForm::SendFramePlain(const CanFrame& frame) {
    Check(m_throttle.Send(frame, false));
}

void TMainForm::SendFrame(const CanFrame& frame) {
    Check(m_throttle.Send(frame, true));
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
    if (m_picker)
        m_picker->hide();
    if (m_panel)
        m_panel->hide();
    // Held and timed functions go off before the program ends.
    EndForExit();
    UDPServer->stop();
    QWidget::closeEvent(event);
}

void TMainForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The window no longer gets the releases: what a press holds ends now.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        Guard([this] { Check(m_throttle.EndHolds(false)); });
}

std::array<QWidget*, 5> TMainForm::DrivingControls() const {
    return {tbSpeed, edSpeed, buReverse, buDirectionReverse, buForward};
}

void TMainForm::DisableDriving() {
    for (QWidget* w : DrivingControls())
        w->setEnabled(false);
    m_throttle.WithdrawOffers();
}

void TMainForm::EnableCommandControls(bool value) {
    for (QWidget* w : std::initializer_list<QWidget*>{rgProtocol, edAddr, buGO, buStop})
        w->setEnabled(value);
    if (!value)
        DisableDriving();
}

void TMainForm::FocusPowerButton() {
    const LampState state = m_throttle.Power();
    if (state == LampState::Stop || state == LampState::Overload)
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
    std::exception_ptr ended;

    if (!CS2_IP_Got() && cbCS2IP->isChecked()) {
        // Discovery: the first frame's sender is the central unit.
        ended = UnitChanging(sender);
        m_throttle.SetUnit(sender);
        m_session->SetHost(sender); // a list of another unit goes
        EdCS2IP->setText(sender);
        EnableCommandControls(true);
        m_throttle.SetUnitKnown(true);
        FocusControl(rgProtocol->Item(0));
    } else if (CS2_IP().isEmpty() || sender != CS2_IP()) {
        // Only the central unit's own reports are applied.
        return;
    }
    // The system, speed, direction and function reports: the throttle applies them and the
    // views show what changed.
    Check(m_throttle.Report(*frame));
    if (ended)
        std::rethrow_exception(ended);
}

void TMainForm::PowerShown() {
    const LampState state = m_throttle.Power();
    const LampLook& look = LookOf(state);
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

std::exception_ptr TMainForm::UnitChanging(const QString& next) {
    // Held and timed functions go off while the unit that got their on is still known.
    return Failure(m_throttle.UnitChanging(next));
}

void TMainForm::cbCS2IPClick() {
    if (cbCS2IP->isChecked()) {
        const std::exception_ptr ended = UnitChanging(QString());
        EdCS2IP->setEnabled(false);
        EdCS2IP->setText(QStringLiteral("0.0.0.0"));
        m_throttle.SetUnit(QString());
        m_throttle.SetUnitKnown(false);
        m_throttle.Unselect();
        EnableCommandControls(false);
        m_session->SetHost(QString());
        ShowLocomotiveTips();
        if (ended)
            std::rethrow_exception(ended);
    } else {
        EdCS2IP->setEnabled(true);
    }
}

void TMainForm::EdCS2IPExit() {
    if (const std::optional<QString> canonical = CanonicalIPv4(EdCS2IP->text())) {
        const std::exception_ptr ended = UnitChanging(*canonical);
        m_throttle.SetUnit(*canonical);
        m_session->SetHost(*canonical); // another unit's list goes, the same unit's stays
        EdCS2IP->setText(*canonical);
        if (!CS2_IP_Got()) {
            m_throttle.SetUnitKnown(true);
            EnableCommandControls(true);
        }
        FocusControl(rgProtocol->Item(0));
        if (ended)
            std::rethrow_exception(ended);
    } else {
        EnableCommandControls(false);
        m_throttle.SetUnitKnown(false);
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
        m_throttle.SetAddr(index, UidOf(index, value));
        AcceptAddress(DecoderProtocols[index].maxFunction);
    } else {
        ResetAddress();
    }
}

void TMainForm::ResetAddress() {
    // Every step runs, whatever fails: the holds of the locomotive left go off first (a failed
    // off is owed), and an error a step raises is raised once they have all run.
    std::exception_ptr error;
    const auto step = [&error](auto&& run) {
        try {
            run();
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
    };
    step([this] { Check(m_throttle.EndHolds(true)); });
    edAddr->clear();
    step([this] { FocusControl(edAddr); });
    m_throttle.Deselect();
    DisableDriving();
    ShowLocomotiveTips();
    if (error)
        std::rethrow_exception(error);
}

void TMainForm::AcceptAddress(int maxFunction) {
    // The unit's list may name functions above the protocol's range: offered too, so not
    // cleared, and queried once the protocol's own are.
    const FunctionMask listedBeyond =
        ListedBeyond(m_session->Find(m_throttle.Protocol(), Addr()), maxFunction);
    Check(m_throttle.Accept(maxFunction, listedBeyond));
    ShowLocomotiveTips();
    FocusPowerButton();
}

void TMainForm::Selected() {
    for (QWidget* w : DrivingControls())
        w->setEnabled(true);
}

// ---------------------------------------------------------------------------------------------
// Driving

void TMainForm::SendSpeed(int speed) {
    Check(m_throttle.SendSpeed(speed));
}

void TMainForm::tbSpeedChange() {
    // A scroll notification of the user's: the position the bar has now.
    Check(m_throttle.Scrolled(tbSpeed->Position()));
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

// The bar first goes to the bottom (speed 0 when that moves it), then the direction.
void TMainForm::buReverseClick() {
    Check(m_throttle.SendDirection(Direction::Backward));
}

void TMainForm::buDirectionReverseClick() {
    Check(m_throttle.SendDirection(Direction::Reverse));
}

void TMainForm::buForwardClick() {
    Check(m_throttle.SendDirection(Direction::Forward));
}

void TMainForm::cbFxxClick(TCheckBox* sender) {
    // A click on the box switched it: its new state goes out.
    if (sender)
        Check(m_throttle.Switch(sender->Tag, !FunctionOn(sender->Tag), FunctionInput::Click));
}

// ---------------------------------------------------------------------------------------------
// Keyboard shortcuts

void TMainForm::StepSpeed(bool faster) {
    ChangeSpeedBy(faster ? -KeypadSpeedStep : KeypadSpeedStep);
}

void TMainForm::ChangeSpeedBy(int positions) {
    // The track bar clamps to its range: 0 when 10 or less from the top, 1000 likewise.
    Check(m_throttle.MoveBar(m_throttle.Position() + positions));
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
        if (CS2_IP_Got())
            OpenLocomotivePicker();
        return;
    }
    // The emergency stop of the last accepted locomotive, whatever has the focus.
    if (shortcut.action == ShortcutAction::EmergencyStop) {
        EmergencyStopLocomotive();
        return;
    }
    QWidget* focus = QApplication::focusWidget();
    if (!CS2_IP_Got() || focus == EdCS2IP || focus == edSpeed)
        return;
    if (shortcut.needsLocomotive() && !AddrValid())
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

// ---------------------------------------------------------------------------------------------
// The views: what the controls show of the throttle

void TMainForm::FunctionShown(int function) {
    cbFxx[static_cast<std::size_t>(function)]->ShowChecked(FunctionOn(function));
    RefreshFunctionsPanel(function);
}

void TMainForm::OfferedShown(FunctionMask changed) {
    for (int n = 0; n < FunctionCount; ++n) {
        if (HasFunction(changed, n))
            cbFxx[static_cast<std::size_t>(n)]->setEnabled(FunctionOffered(n));
    }
    RefreshFunctionsPanel();
}

void TMainForm::SpeedShown(int speed, bool reported) {
    edSpeed->setText(QString::number(speed));
    if (reported && m_announcer)
        m_announcer->announce(edSpeed, QStringLiteral("Vitesse : %1").arg(speed));
}

void TMainForm::PositionShown() {
    tbSpeed->ShowPosition(m_throttle.Position());
}

void TMainForm::DirectionShown() {
    // The doubled arrow marks the direction the locomotive is set in.
    const std::uint8_t direction = m_throttle.DirectionShown();
    buReverse->setText(direction == Direction::Backward ? QStringLiteral("<<")
                                                        : QStringLiteral("<"));
    buForward->setText(direction == Direction::Forward ? QStringLiteral(">>")
                                                       : QStringLiteral(">"));
}

} // namespace velloran
