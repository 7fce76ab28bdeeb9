// SPDX-License-Identifier: GPL-3.0-or-later
#include "UMainForm.h"

#include "Announcer.h"
#include "ErrorBox.h"
#include "FunctionKinds.h"
#include "FunctionsPanel.h"
#include "Guide.h"
#include "KeyPosition.h"
#include "LocomotiveList.h"
#include "LocomotivePicker.h"
#include "LocomotiveSession.h"
#include "PaintPacer.h"
#include "Shortcuts.h"
#include "TextReaders.h"
#include "Tooltips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QToolTip>
#include <QUrl>
#include <cstdio>

namespace velloran {

namespace {
// What the address field's key filter takes for a text that does not read as an integer, by
// item index of the protocol group (DecoderProtocols has the rest).
constexpr int AddressKeyFilterDefault[ProtocolCount] = {256, 16384, 16384};

QFont tahoma(int pixels, bool bold = false) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}
// The key filter of the number fields: characters below 32 pass; any other non-digit is
// refused, and so is a digit that, appended to the text (whatever the caret or selection),
// reads above max (a text that does not read as an integer counts as otherwise).
void FilterDigit(int& key, const QString& text, int max, int otherwise) {
    if (key < 32)
        return;
    if (key < '0' || key > '9' || ReadIntegerDef(text + QChar(key), otherwise) > max)
        key = 0;
}
// A tooltip (rich text), and the same as plain text for screen readers, which would otherwise
// be given the tooltip's markup.
void SetTip(QWidget* control, const QString& tip) {
    if (control->toolTip() == tip)
        return;
    control->setToolTip(tip);
    control->setAccessibleDescription(tips::PlainText(tip));
}
} // namespace

TMainForm::TMainForm(LinkConfig config, QWidget* parent) : QWidget(parent), m_config(config) {
    m_clock.start();
    setWindowTitle(QStringLiteral("Velloran Commande Loc"));
    resize(320, 345);
    setFont(tahoma(11));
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
    // The listener stops first; a datagram not yet handled is dropped.
    if (UDPServer)
        UDPServer->stop();
}

bool TMainForm::event(QEvent* event) {
    // The function boxes name their keys on the keyboard in use.
    if (event->type() == QEvent::KeyboardLayoutChange)
        Guard([this] { ShowLocomotiveTips(); });
    // A control's tooltip, should a help event reach the window past the control (Qt gives a
    // disabled control its own help event; this holds the grey window's tooltips on a Qt that
    // would not).
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        for (QWidget* w = childAt(help->pos()); w && w != this; w = w->parentWidget()) {
            if (!w->toolTip().isEmpty()) {
                QToolTip::showText(help->globalPos(), w->toolTip(), w);
                return true;
            }
        }
    }
    return QWidget::event(event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (Picker)
        Picker->hide();
    if (Panel)
        Panel->hide();
    UDPServer->stop();
    QWidget::closeEvent(event);
}

void TMainForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The window no longer gets the releases: what a press holds ends now.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        Guard([this] { EndHolds(false); });
}

void TMainForm::CreateControls() {
    auto place = [](QWidget* w, int left, int top, int width, int height) {
        w->setGeometry(left, top, width, height);
    };
    lbCS2IP = new QLabel(QStringLiteral("IP CS2:"), this);
    place(lbCS2IP, 24, 12, 36, 13);

    EdCS2IP = new TEdit(this);
    EdCS2IP->setText(QStringLiteral("192.168.0.0"));
    place(EdCS2IP, 66, 8, 97, 21);

    cbCS2IP = new TCheckBox(QStringLiteral("Auto"), this);
    cbCS2IP->setChecked(true);
    place(cbCS2IP, 169, 10, 44, 17);

    imStatus = new TImage(this);
    place(imStatus, 232, 13, 16, 16);

    lbStatus = new QLabel(this);
    lbStatus->move(256, 16);
    lbStatus->adjustSize();

    QStringList protocolNames;
    for (const DecoderProtocol& protocol : DecoderProtocols)
        protocolNames << QString::fromLatin1(protocol.name);
    rgProtocol = new TRadioGroup(QStringLiteral("Protocole"), protocolNames, this);
    place(rgProtocol, 18, 35, 145, 33);
    for (int i = 0; i < rgProtocol->ItemCount(); ++i)
        rgProtocol->Item(i)->setGeometry(8 + 46 * i, 14, 44, 17);

    edAddr = new TEdit(this);
    edAddr->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edAddr->setFont(tahoma(27));
    {
        QPalette palette = edAddr->palette();
        palette.setColor(QPalette::Text, Qt::black);
        edAddr->setPalette(palette);
    }
    place(edAddr, 185, 48, 98, 41);

    tbSpeed = new TTrackBar(this);
    tbSpeed->setRange(0, SpeedMax);
    tbSpeed->setSingleStep(1);
    tbSpeed->setPageStep(2);
    tbSpeed->setTickPosition(QSlider::TicksBothSides);
    tbSpeed->setTickInterval(SpeedMax);
    tbSpeed->SetThumbLength(30);
    tbSpeed->SetPosition(SpeedMax);
    place(tbSpeed, 40, 108, 49, 166);

    edSpeed = new TEdit(this);
    edSpeed->setAlignment(Qt::AlignCenter);
    edSpeed->setText(QStringLiteral("0"));
    place(edSpeed, 40, 280, 49, 21);

    buReverse = new TButton(QStringLiteral("<"), this);
    place(buReverse, 18, 311, 23, 25);
    buDirectionReverse = new TButton(QStringLiteral("<|>"), this);
    place(buDirectionReverse, 47, 311, 34, 25);
    buForward = new TButton(QStringLiteral(">"), this);
    place(buForward, 87, 311, 26, 25);

    // The function boxes, each into its entry of cbFxx.
    static constexpr int columnLeft[] = {120, 168, 216, 264};
    for (int n = 0; n < static_cast<int>(cbFxx.size()); ++n) {
        auto* box = new TCheckBox(QStringLiteral("F%1").arg(n), this);
        box->Tag = n;
        box->setObjectName(QStringLiteral("cbF%1").arg(n, 2, 10, QLatin1Char('0')));
        box->setAccessibleName(QStringLiteral("Fonction F%1").arg(n));
        place(box, columnLeft[n / 8], 112 + 24 * (n % 8), 43, 17);
        box->setEnabled(false);
        box->OnClick = [this, box] { cbFxxClick(box); };
        // A momentary or timed function acts at the press of the mouse button; a toggle as
        // the box's own click.
        box->OnMouseDown = [this, n] {
            if (ActOf(n) == FunctionAct::Toggle)
                return false;
            PressFunction(n, FunctionInput::Click);
            return true;
        };
        box->OnMouseUp = [this, n] { ReleaseFunction(n, FunctionInput::Click); };
        cbFxx[static_cast<std::size_t>(n)] = box;
    }

    buGO = new TButton(QStringLiteral("G O"), this);
    buGO->setFont(tahoma(11, true));
    place(buGO, 152, 311, 65, 25);
    buStop = new TButton(QStringLiteral("S T O P"), this);
    buStop->setFont(tahoma(11, true));
    place(buStop, 242, 311, 65, 25);

    lbCS2IP->setObjectName(QStringLiteral("lbCS2IP"));
    EdCS2IP->setObjectName(QStringLiteral("EdCS2IP"));
    cbCS2IP->setObjectName(QStringLiteral("cbCS2IP"));
    imStatus->setObjectName(QStringLiteral("imStatus"));
    lbStatus->setObjectName(QStringLiteral("lbStatus"));
    rgProtocol->setObjectName(QStringLiteral("rgProtocol"));
    edAddr->setObjectName(QStringLiteral("edAddr"));
    tbSpeed->setObjectName(QStringLiteral("tbSpeed"));
    edSpeed->setObjectName(QStringLiteral("edSpeed"));
    buReverse->setObjectName(QStringLiteral("buReverse"));
    buDirectionReverse->setObjectName(QStringLiteral("buDirectionReverse"));
    buForward->setObjectName(QStringLiteral("buForward"));
    buGO->setObjectName(QStringLiteral("buGO"));
    buStop->setObjectName(QStringLiteral("buStop"));

    // What a screen reader announces for each control.
    EdCS2IP->setAccessibleName(QStringLiteral("Adresse IP de la centrale CS2"));
    cbCS2IP->setAccessibleName(QStringLiteral("Trouver l'adresse de la centrale automatiquement"));
    imStatus->setAccessibleName(QStringLiteral("Voyant d'état de la voie"));
    lbStatus->setAccessibleName(QStringLiteral("État de la voie"));
    rgProtocol->setAccessibleName(QStringLiteral("Protocole de la locomotive"));
    edAddr->setAccessibleName(QStringLiteral("Adresse de la locomotive"));
    tbSpeed->setAccessibleName(QStringLiteral("Vitesse"));
    edSpeed->setAccessibleName(QStringLiteral("Vitesse, de 0 à 1000"));
    buReverse->setAccessibleName(QStringLiteral("Marche arrière"));
    buDirectionReverse->setAccessibleName(QStringLiteral("Inverser le sens de marche"));
    buForward->setAccessibleName(QStringLiteral("Marche avant"));
    buGO->setAccessibleName(QStringLiteral("Mettre la voie sous tension"));
    buStop->setAccessibleName(QStringLiteral("Couper la tension de la voie"));

    // Initial state: everything off but "Auto" (the function boxes are off already).
    for (QWidget* w : std::initializer_list<QWidget*>{EdCS2IP, rgProtocol, edAddr, buGO, buStop})
        w->setEnabled(false);
    for (QWidget* w : DrivingControls())
        w->setEnabled(false);

    ShowTips();

    // Handlers.
    EdCS2IP->OnExit = [this] { EdCS2IPExit(); };
    cbCS2IP->OnClick = [this] { cbCS2IPClick(); };
    rgProtocol->OnClick = [this] { rgProtocolClick(); };
    edAddr->OnEnter = [this] { edAddrEnter(); };
    edAddr->OnExit = [this] { edAddrExit(); };
    edAddr->OnKeyPress = [this](int& key) { edAddrKeyPress(key); };
    tbSpeed->OnChange = [this] { tbSpeedChange(); };
    edSpeed->OnExit = [this] { edSpeedExit(); };
    edSpeed->OnKeyPress = [this](int& key) { edSpeedKeyPress(key); };
    buReverse->OnClick = [this] { buReverseClick(); };
    buDirectionReverse->OnClick = [this] { buDirectionReverseClick(); };
    buForward->OnClick = [this] { buForwardClick(); };
    buGO->OnClick = [this] { buGOClick(); };
    buStop->OnClick = [this] { buStopClick(); };

    // Tab order and tab stops; a control without a tab stop still takes the focus by a click.
    m_rules = new FormRules(this);
    std::vector<FormRules::TabEntry> order = {
        {EdCS2IP, true},    {cbCS2IP, false}, {rgProtocol, true}, {edAddr, true},
        {tbSpeed, false},   {edSpeed, false}, {buReverse, false}, {buDirectionReverse, false},
        {buForward, false},
    };
    m_rules->onKeyDown = [this](QKeyEvent& key) { FormKeyDown(key); };
    m_rules->onKeyUp = [this](QKeyEvent& key) { FormKeyUp(key); };
    // Then the function boxes; GO and STOP close the order.
    for (TCheckBox* box : cbFxx)
        order.push_back({box, false});
    order.push_back({buGO, true});
    order.push_back({buStop, true});
    for (const auto& entry : order) {
        QWidget* w = entry.control;
        const Qt::FocusPolicy policy = entry.tabStop ? Qt::StrongFocus : Qt::ClickFocus;
        if (auto* group = dynamic_cast<TRadioGroup*>(w)) {
            for (int i = 0; i < group->ItemCount(); ++i)
                group->Item(i)->setFocusPolicy(policy);
        } else {
            w->setFocusPolicy(policy);
        }
    }
    m_rules->setTabOrder(std::move(order));
}

// ---------------------------------------------------------------------------------------------
// Start-up and the window's common operations

std::array<QWidget*, 5> TMainForm::DrivingControls() const {
    return {tbSpeed, edSpeed, buReverse, buDirectionReverse, buForward};
}

void TMainForm::DisableDriving() {
    for (QWidget* w : DrivingControls())
        w->setEnabled(false);
    for (TCheckBox* box : cbFxx)
        box->setEnabled(false);
    RefreshFunctionsPanel();
}

void TMainForm::EnableCommandControls(bool value) {
    for (QWidget* w : std::initializer_list<QWidget*>{rgProtocol, edAddr, buGO, buStop})
        w->setEnabled(value);
    if (!value)
        DisableDriving();
}

void TMainForm::FocusPowerButton() {
    const QString state = lbStatus->text();
    if (state == QLatin1String("Stop") || state == QLatin1String("Surcharge"))
        FocusControl(buGO);
    else
        FocusControl(buStop);
}

// ---------------------------------------------------------------------------------------------
// Sending

void TMainForm::SendFramePlain(const CanFrame& frame) {
    UDPClient->send(frame, CS2_IP, m_config.commandPort);
    ++m_framesSent;
    m_ownCommands.sent(frame, m_clock.elapsed());
}

void TMainForm::SendFrame(const CanFrame& frame) {
    SendFramePlain(frame);
    PumpEvents();
}

// ---------------------------------------------------------------------------------------------
// Reports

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

void TMainForm::UDPServerUDPRead(const std::uint8_t* bytes, std::size_t size,
                                 const QString& sender) {
    const std::optional<CanFrame> frame = CanFrame::fromDatagram(bytes, size);
    if (!frame)
        return;

    if (!CS2_IP_Got && cbCS2IP->isChecked()) {
        // Discovery: the first frame's sender is the central unit.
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

void TMainForm::SpeedResponse(const CanFrame& frame) {
    if (frame.uidLow() != Addr)
        return;
    // An answer that a newer command of ours has overtaken: the bar does not jump back.
    if (m_ownCommands.answer(frame, m_clock.elapsed()) == OwnCommands::Verdict::Overtaken)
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
    if (m_ownCommands.answer(frame, m_clock.elapsed()) == OwnCommands::Verdict::Overtaken)
        return;
    switch (frame[9]) {
    case Direction::None:
        buReverse->setText(QStringLiteral("<"));
        buForward->setText(QStringLiteral(">"));
        break;
    case Direction::Forward:
        buReverse->setText(QStringLiteral("<"));
        buForward->setText(QStringLiteral(">>"));
        break;
    case Direction::Backward:
        buReverse->setText(QStringLiteral("<<"));
        buForward->setText(QStringLiteral(">"));
        break;
    default:
        break;
    }
}

void TMainForm::FunctionResponse(const CanFrame& frame) {
    if (frame.uidLow() != Addr || frame.dlc() != 6)
        return;
    // A function number above 31 names no box.
    if (frame[9] >= cbFxx.size())
        return;
    // An answer that a newer command of ours has overtaken changes no box, so it sends nothing:
    // late answers do not start an exchange that never ends.
    if (m_ownCommands.answer(frame, m_clock.elapsed()) == OwnCommands::Verdict::Overtaken)
        return;
    cbFxx[frame[9]]->SetChecked(frame[10] == 1);
}

// ---------------------------------------------------------------------------------------------
// The central unit's address and track power

void TMainForm::cbCS2IPClick() {
    if (cbCS2IP->isChecked()) {
        // Held and timed functions go off while the unit's address is still known.
        EndHolds(true);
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
        AcceptAddress(DecoderProtocols[index].maxFunction);
    } else {
        ResetAddress();
    }
}

void TMainForm::ResetAddress() {
    // Held and timed functions of the locomotive left go off first.
    EndHolds(true);
    edAddr->clear();
    FocusControl(edAddr);
    Addr = 0;
    AddrValid = false;
    DisableDriving();
    ShowLocomotiveTips();
}

void TMainForm::AcceptAddress(int maxFunction) {
    EndHoldsOfOthers(static_cast<std::uint8_t>(Addr / 256), static_cast<std::uint8_t>(Addr % 256));
    AddrValid = true;
    // The unit's list may name functions above the protocol's range: offered too, so not
    // cleared, and queried once the protocol's own are.
    const FunctionMask listedBeyond = ListedBeyond(ListedLocomotive(), maxFunction);
    for (QWidget* w : DrivingControls())
        w->setEnabled(true);
    AddrHi = static_cast<std::uint8_t>(Addr / 256);
    AddrLo = static_cast<std::uint8_t>(Addr % 256);
    SendFrame(BuildSpeedQuery(AddrHi, AddrLo));
    SendFrame(BuildDirectionQuery(AddrHi, AddrLo));
    for (int n = 0; n <= maxFunction; ++n) {
        cbFxx[static_cast<std::size_t>(n)]->setEnabled(true);
        SendFrame(BuildFunctionQuery(AddrHi, AddrLo, static_cast<std::uint8_t>(n)));
    }
    for (int n = maxFunction + 1; n < static_cast<int>(cbFxx.size()); ++n) {
        if (listedBeyond & FunctionBit(n))
            continue;
        cbFxx[static_cast<std::size_t>(n)]->SetChecked(false);
        cbFxx[static_cast<std::size_t>(n)]->setEnabled(false);
    }
    QueryListedFunctions(listedBeyond);
    ShowLocomotiveTips();
    FocusPowerButton();
}

// ---------------------------------------------------------------------------------------------
// The unit's list of locomotives

void TMainForm::OpenLocomotivePicker() {
    if (!Picker)
        Picker = new LocomotivePicker(*this);
    Picker->Open();
}

void TMainForm::SelectLocomotive(int protocol, int address) {
    rgProtocol->SetItemIndex(protocol);
    FocusControl(edAddr);
    edAddr->setText(QString::number(address));
    m_rules->moveFocus(true, false);
}

const Locomotive* TMainForm::ListedLocomotive() const {
    return AddrValid ? m_session->Find(rgProtocol->ItemIndex(), Addr) : nullptr;
}

void TMainForm::ChooseListedLocomotive(int index, int protocol, int address) {
    m_session->NoteChosen(index);
    SelectLocomotive(protocol, address);
}

void TMainForm::ChooseListedNeighbour(int step) {
    const int index = m_session->Neighbour(ListedLocomotive(), step);
    if (index < 0 || !m_session->Fetched())
        return;
    if (Picker) {
        Picker->Choose(index); // closes the picker if it is open
        return;
    }
    const Locomotive& loco = *m_session->At(index);
    ChooseListedLocomotive(index, loco.protocol, loco.address);
}

void TMainForm::ShowTips() {
    SetTip(EdCS2IP, tips::Compose({}, tips::UnitAddress()));
    SetTip(cbCS2IP, tips::Compose({}, tips::AutoBox()));
    SetTip(imStatus, tips::Compose({}, tips::TrackState()));
    SetTip(lbStatus, tips::Compose({}, tips::TrackState()));
    SetTip(rgProtocol, tips::Compose({}, tips::ProtocolGroup()));
    for (int i = 0; i < rgProtocol->ItemCount(); ++i)
        SetTip(rgProtocol->Item(i), tips::Compose({}, tips::ProtocolItem(i)));
    SetTip(tbSpeed, tips::Compose({}, tips::SpeedBar(tbSpeed->pageStep())));
    SetTip(edSpeed, tips::Compose({}, tips::SpeedField()));
    SetTip(buReverse, tips::Compose({}, tips::Direction(ShortcutAction::Reverse)));
    SetTip(buDirectionReverse, tips::Compose({}, tips::Direction(ShortcutAction::DirectionChange)));
    SetTip(buForward, tips::Compose({}, tips::Direction(ShortcutAction::Forward)));
    SetTip(buGO, tips::Compose({}, tips::Power(true)));
    SetTip(buStop, tips::Compose({}, tips::Power(false)));
    ShowLocomotiveTips();
}

void TMainForm::ShowLocomotiveTips() {
    const Locomotive* loco = ListedLocomotive();
    SetTip(edAddr, tips::Compose(loco ? loco->name : QString(), tips::Address()));
    const KeyboardLayout layout = KeyboardLayoutInUse();
    for (std::size_t n = 0; n < cbFxx.size(); ++n) {
        TCheckBox* box = cbFxx[n];
        const QString kind =
            loco && box->isEnabled() ? FunctionKindText(loco->functions[n]) : QString();
        SetTip(box, tips::Compose(kind, tips::FunctionBox(static_cast<int>(n), layout)));
    }
    RefreshFunctionsPanel();
}

void TMainForm::OpenGuide() {
    const QString guide = FindGuide(GuideFiles, UserLanguageIsFrench());
    if (!guide.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(guide));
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
    RefreshFunctionsPanel();
    SendFrame(BuildFunctionSet(AddrHi, AddrLo, static_cast<std::uint8_t>(sender->Tag),
                               sender->isChecked()));
}

// ---------------------------------------------------------------------------------------------
// Momentary and timed functions

TMainForm::FunctionAct TMainForm::ActOf(int function) const {
    const Locomotive* loco = ListedLocomotive();
    if (!loco || function < 0 || function >= static_cast<int>(cbFxx.size()))
        return FunctionAct::Toggle;
    const LocomotiveFunction& f = loco->functions[static_cast<std::size_t>(function)];
    if (f.momentary)
        return FunctionAct::Momentary;
    return f.duration > 0 ? FunctionAct::Timed : FunctionAct::Toggle;
}

bool TMainForm::FunctionHeld(int function) const {
    return function >= 0 && function < static_cast<int>(m_holds.size()) &&
           m_holds[static_cast<std::size_t>(function)].active;
}

void TMainForm::SwitchFunction(int function, bool on, FunctionInput input) {
    TCheckBox* box = cbFxx[static_cast<std::size_t>(function)];
    box->SetChecked(on);
    // A key sends two identical frames: the box's change rule one, the call the other.
    if (input == FunctionInput::Key)
        cbFxxClick(box);
}

void TMainForm::PressFunction(int function, FunctionInput input) {
    if (function < 0 || function >= static_cast<int>(cbFxx.size()))
        return;
    TCheckBox* box = cbFxx[static_cast<std::size_t>(function)];
    if (!box->isEnabled())
        return;
    const FunctionAct act = ActOf(function);
    FunctionHold& hold = m_holds[static_cast<std::size_t>(function)];
    if (act == FunctionAct::Toggle) {
        SwitchFunction(function, !box->isChecked(), input);
        return;
    }
    if (hold.active) {
        // A timed function pressed again goes off; a held momentary one stays held.
        if (act == FunctionAct::Timed && !hold.pressing)
            EndHold(function, input);
        return;
    }
    if (act == FunctionAct::Timed && box->isChecked()) {
        // Switched on elsewhere: the press switches it off, as a toggle.
        SwitchFunction(function, false, input);
        return;
    }
    hold.active = true;
    hold.pressing = true;
    hold.releaseDue = false;
    hold.act = act;
    hold.input = input;
    hold.hi = AddrHi;
    hold.lo = AddrLo;
    if (act == FunctionAct::Timed) {
        if (!hold.timer) {
            hold.timer = new QTimer(this);
            hold.timer->setSingleShot(true);
            connect(hold.timer, &QTimer::timeout, this, [this, function] {
                // Off by itself: the box's change rule sends the one frame.
                Guard([this, function] { EndHold(function, FunctionInput::Click); });
            });
        }
        const int seconds =
            ListedLocomotive()->functions[static_cast<std::size_t>(function)].duration;
        hold.timer->start(seconds * 1000);
    }
    SwitchFunction(function, true, input);
    hold.pressing = false;
    // The release (or the end of the hold) came while the on was being sent.
    if (std::exchange(hold.releaseDue, false))
        EndHold(function, input);
}

void TMainForm::ReleaseFunction(int function, FunctionInput input) {
    if (function < 0 || function >= static_cast<int>(m_holds.size()))
        return;
    const FunctionHold& hold = m_holds[static_cast<std::size_t>(function)];
    if (hold.active && hold.act == FunctionAct::Momentary && hold.input == input)
        EndHold(function, input);
}

void TMainForm::EndHold(int function, FunctionInput input) {
    FunctionHold& hold = m_holds[static_cast<std::size_t>(function)];
    if (!hold.active)
        return;
    if (hold.pressing) {
        hold.releaseDue = true;
        return;
    }
    hold.active = false;
    if (hold.timer)
        hold.timer->stop();
    if (AddrHi == hold.hi && AddrLo == hold.lo) {
        if (cbFxx[static_cast<std::size_t>(function)]->isChecked())
            SwitchFunction(function, false, input);
        return;
    }
    // Another locomotive is selected now: the off goes to the one that got the on.
    const int frames = input == FunctionInput::Key ? 2 : 1;
    for (int i = 0; i < frames; ++i)
        SendFrame(BuildFunctionSet(hold.hi, hold.lo, static_cast<std::uint8_t>(function), false));
}

void TMainForm::EndHolds(bool timedToo) {
    for (int n = 0; n < static_cast<int>(m_holds.size()); ++n) {
        const FunctionHold& hold = m_holds[static_cast<std::size_t>(n)];
        if (hold.active && (timedToo || hold.act == FunctionAct::Momentary))
            EndHold(n, hold.input);
    }
}

void TMainForm::EndHoldsOfOthers(std::uint8_t hi, std::uint8_t lo) {
    for (int n = 0; n < static_cast<int>(m_holds.size()); ++n) {
        const FunctionHold& hold = m_holds[static_cast<std::size_t>(n)];
        if (hold.active && (hold.hi != hi || hold.lo != lo))
            EndHold(n, hold.input);
    }
}

// ---------------------------------------------------------------------------------------------
// Keyboard shortcuts

void TMainForm::StepSpeed(bool faster) {
    const int position = tbSpeed->Position();
    if (faster)
        tbSpeed->SetPosition(position <= KeypadSpeedStep ? 0 : position - KeypadSpeedStep);
    else
        tbSpeed->SetPosition(position >= SpeedMax - KeypadSpeedStep ? SpeedMax
                                                                    : position + KeypadSpeedStep);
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
