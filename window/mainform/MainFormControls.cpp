// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's controls: made and placed, then named, described for screen readers and
// put in tab order from one table, and bound to their handlers.
#include "UMainForm.h"

#include "Tooltips.h"

namespace velloran {

namespace {
// Sized in pixels, as the controls are placed in pixels, so the text keeps its proportion to the
// fixed boxes.
QFont tahoma(int pixels, bool bold = false) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}
void place(QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(left, top, width, height);
}
} // namespace

// The rows copy the control pointers as they are at the call, so call this only once
// CreateControls has made the controls. The order of the rows is the tab order. A null tip leaves
// the tooltip to other code: edAddr gets its own from ShowLocomotiveTips, as it changes with the
// locomotive.
std::vector<TMainForm::ControlRow> TMainForm::ControlRows() const {
    using Tab = ControlRow::Tab;
    // The function boxes stand between buForward and buGO in the tab order; their rows are
    // made apart (FunctionBoxTip).
    return {
        {lbCS2IP, "lbCS2IP", nullptr, Tab::None, nullptr},
        {EdCS2IP, "EdCS2IP", "Adresse IP de la centrale CS2", Tab::Stop, &tips::UnitAddress},
        {cbCS2IP, "cbCS2IP", "Trouver l'adresse de la centrale automatiquement", Tab::NoStop,
         &tips::AutoBox},
        {imStatus, "imStatus", "Voyant d'état de la voie", Tab::None, &tips::TrackState},
        {lbStatus, "lbStatus", "État de la voie", Tab::None, &tips::TrackState},
        {rgProtocol, "rgProtocol", "Protocole de la locomotive", Tab::Stop, &tips::ProtocolGroup},
        {edAddr, "edAddr", "Adresse de la locomotive", Tab::Stop, nullptr},
        {tbSpeed, "tbSpeed", "Vitesse", Tab::NoStop, [] { return tips::SpeedBar(SpeedPageStep); }},
        {edSpeed, "edSpeed", "Vitesse, de 0 à 1000", Tab::NoStop, &tips::SpeedField},
        {buReverse, "buReverse", "Marche arrière", Tab::NoStop,
         [] { return tips::Direction(ShortcutAction::Reverse); }},
        {buDirectionReverse, "buDirectionReverse", "Inverser le sens de marche", Tab::NoStop,
         [] { return tips::Direction(ShortcutAction::DirectionChange); }},
        {buForward, "buForward", "Marche avant", Tab::NoStop,
         [] { return tips::Direction(ShortcutAction::Forward); }},
        {buGO, "buGO", "Mettre la voie sous tension", Tab::Stop, [] { return tips::Power(true); }},
        {buStop, "buStop", "Couper la tension de la voie", Tab::Stop,
         [] { return tips::Power(false); }},
    };
}

// The order of the steps matters: starting values are set before the handlers are bound, so
// setting them runs none of the form's handlers, and the table is read only when every control
// exists. The controls are children of the window, which deletes them.
void TMainForm::CreateControls() {
    setWindowTitle(QStringLiteral("Velloran Commande Loc"));
    resize(320, 345);
    setFont(tahoma(11));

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

    // Only the corner is fixed. The label has no text yet and no layout sizes it, so a later text
    // needs another adjustSize to show in full.
    lbStatus = new QLabel(this);
    lbStatus->move(256, 16);
    lbStatus->adjustSize();

    QStringList protocolNames;
    // The items follow DecoderProtocols, so an item's index is also the protocol's index there;
    // SelectLocomotive relies on this.
    for (const DecoderProtocol& protocol : DecoderProtocols)
        protocolNames << QString::fromLatin1(protocol.name);
    rgProtocol = new TRadioGroup(QStringLiteral("Protocole"), protocolNames, this);
    place(rgProtocol, 18, 35, 145, 33);
    // Items are 44 wide, 46 apart: the third starts at 8 + 92 = 100 and ends at 144, just within
    // the group's 145, so a fourth would not fit.
    for (int i = 0; i < rgProtocol->ItemCount(); ++i)
        rgProtocol->Item(i)->setGeometry(8 + 46 * i, 14, 44, 17);

    edAddr = new TEdit(this);
    edAddr->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edAddr->setFont(tahoma(27));
    {
        QPalette palette = edAddr->palette();
        // Set without a colour group, the colour holds for all of them, so the address stays black
        // when the field is disabled.
        palette.setColor(QPalette::Text, Qt::black);
        edAddr->setPalette(palette);
    }
    place(edAddr, 185, 48, 98, 41);

    tbSpeed = new TTrackBar(this);
    tbSpeed->setRange(0, SpeedMax);
    tbSpeed->setSingleStep(1);
    tbSpeed->setPageStep(SpeedPageStep);
    tbSpeed->setTickPosition(QSlider::TicksBothSides);
    // An interval as long as the range leaves ticks at the two ends only.
    tbSpeed->setTickInterval(SpeedMax);
    tbSpeed->SetThumbLength(30);
    // The bar runs upside down: position SpeedMax is speed 0, matching the "0" in edSpeed, and a
    // faster speed is a smaller position.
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
    for (int n = 0; n < FunctionCount; ++n) {
        auto* box = new TCheckBox(QStringLiteral("F%1").arg(n), this);
        box->Tag = n;
        box->setObjectName(QStringLiteral("cbF%1").arg(n, 2, 10, QLatin1Char('0')));
        box->setAccessibleName(QStringLiteral("Fonction F%1").arg(n));
        // Eight boxes to a column: F13 goes to column 13 / 8 = 1, left 168, row 13 % 8 = 5, top
        // 112 + 120 = 232. The four columns hold F0 to F31; a larger FunctionCount needs another
        // entry in columnLeft.
        place(box, columnLeft[n / 8], 112 + 24 * (n % 8), 43, 17);
        box->setEnabled(FunctionOffered(n));
        // A click switches the function: the box shows the throttle's state of it, whoever
        // changes it.
        box->OnClick = [this, box] { cbFxxClick(box); };
        // A momentary or timed function acts at the press of the mouse button; a toggle as
        // the box's own click.
        box->OnMouseDown = [this, n] { return PressFunctionByMouse(n); };
        // The release carries the same FunctionInput as the press in PressFunctionByMouse, and is
        // passed on without asking for the function's kind.
        box->OnMouseUp = [this, n] { ReleaseFunction(n, FunctionInput::Click); };
        // The index must be the function's number: ShowLocomotiveTips finds the box of function n
        // by it.
        cbFxx[static_cast<std::size_t>(n)] = box;
    }

    buGO = new TButton(QStringLiteral("G O"), this);
    buGO->setFont(tahoma(11, true));
    place(buGO, 152, 311, 65, 25);
    buStop = new TButton(QStringLiteral("S T O P"), this);
    buStop->setFont(tahoma(11, true));
    place(buStop, 242, 311, 65, 25);

    // Handlers.
    EdCS2IP->OnExit = [this] { EdCS2IPExit(); };
    cbCS2IP->OnClick = [this] { cbCS2IPClick(); };
    rgProtocol->OnClick = [this] { rgProtocolClick(); };
    edAddr->OnEnter = [this] { edAddrEnter(); };
    edAddr->OnExit = [this] { edAddrExit(); };
    // The key goes by reference, so the handler can change it.
    edAddr->OnKeyPress = [this](int& key) { edAddrKeyPress(key); };
    tbSpeed->OnChange = [this] { tbSpeedChange(); };
    edSpeed->OnExit = [this] { edSpeedExit(); };
    edSpeed->OnKeyPress = [this](int& key) { edSpeedKeyPress(key); };
    buReverse->OnClick = [this] { buReverseClick(); };
    buDirectionReverse->OnClick = [this] { buDirectionReverseClick(); };
    buForward->OnClick = [this] { buForwardClick(); };
    buGO->OnClick = [this] { buGOClick(); };
    buStop->OnClick = [this] { buStopClick(); };

    // Names, screen readers' names, tab order and tab stops, from the table; a control without
    // a tab stop still takes the focus by a click.
    m_rules = new FormRules(this);
    m_rules->onKeyDown = [this](QKeyEvent& key) { FormKeyDown(key); };
    m_rules->onKeyUp = [this](QKeyEvent& key) { FormKeyUp(key); };
    std::vector<FormRules::TabEntry> order;
    const auto inOrder = [&order](QWidget* w, bool tabStop) {
        order.push_back({w, tabStop});
        const Qt::FocusPolicy policy = tabStop ? Qt::StrongFocus : Qt::ClickFocus;
        // In a radio group the items take the focus, so they get the policy, while the group
        // stands in the order as one entry.
        if (auto* group = dynamic_cast<TRadioGroup*>(w)) {
            for (int i = 0; i < group->ItemCount(); ++i)
                group->Item(i)->setFocusPolicy(policy);
        } else {
            w->setFocusPolicy(policy);
        }
    };
    for (const ControlRow& row : ControlRows()) {
        row.control->setObjectName(QString::fromLatin1(row.objectName));
        // UTF-8, unlike the object names, as these texts have accents ("État de la voie").
        if (row.accessibleName)
            row.control->setAccessibleName(QString::fromUtf8(row.accessibleName));
        // The boxes enter just before buGO's own entry. They have no rows, so without buGO's row
        // they would get neither a place in the order nor a focus policy.
        if (row.control == buGO)
            for (TCheckBox* box : cbFxx)
                inOrder(box, false);
        if (row.tab != ControlRow::Tab::None)
            inOrder(row.control, row.tab == ControlRow::Tab::Stop);
    }
    m_rules->setTabOrder(std::move(order));

    // Initial state: everything off but "Auto".
    EnableCommandControls(false);
    // Matches cbCS2IP, which starts checked: the address is not typed while "Auto" is on.
    EdCS2IP->setEnabled(false);
    // Comes last, as it reads the table, the protocol items and every entry of cbFxx.
    ShowTips();
}

} // namespace velloran
